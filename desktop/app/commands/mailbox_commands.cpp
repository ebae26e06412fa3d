// The folder pane and the message list: an account's folders (from the
// server, or as last listed while it cannot be reached), a page of one
// folder (also as the cache holds it), and the unified inbox with the
// accounts it could not read. Only a listing that finds the account's server
// away writes the log, once.

#include "commands/command_body.hpp"
#include "commands/listed_rows.hpp"
#include "commands/message_arguments.hpp"
#include "early_folders.hpp"
#include "engine/imap/folder_json.hpp"
#include "engine/passes/account_problems.hpp"
#include "engine/sync/folder_list.hpp"
#include "engine/sync/load_folder_messages.hpp"
#include "engine/sync/search.hpp"
#include "engine/sync/search_inboxes.hpp"
#include "engine/sync/unified_inbox.hpp"
#include "message/envelope_json.hpp"

namespace tovra::desktop {
namespace {

// The list the front end asks for when no account is chosen.
constexpr std::uint32_t kUnifiedPage = 200;
// The matches the page asks for with no account chosen.
constexpr std::uint32_t kUnifiedSearchPage = 50;

using FolderSource = FolderListing (*)(CommandContext&, const Account&);

Result<json::Value> folders_from(CommandContext& call, FolderSource source) {
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  auto folders = source(call, *account);
  if (!folders) return std::move(folders).take_error();
  return imap::serialize_folders(*folders);
}

// The page's first call for the account it opens on takes the listing
// started with the program. Whether the server could be listed is the
// account's mark until the next receive pass says otherwise.
Result<json::Value> list_folders(CommandContext& call) {
  return folders_from(call, [](CommandContext& context, const Account& account) {
    std::optional<FolderListing> early = context.app.early_folders.take(account.id);
    FolderListing listing = early ? std::move(*early) : list_and_keep_folders(*context.state, account);
    if (listing) {
      note_account_reached(*context.state, account.id);
    } else if (!account.paused) {
      note_account_problem(*context.state, account, listing.failure());
    }
    return listing;
  });
}

// No server contact: what the front end shows when list_folders has failed,
// with the unread counts of the rows it can show.
Result<json::Value> cached_folders(CommandContext& call) {
  return folders_from(call, [](CommandContext& context, const Account& account) {
    return kept_folders_counted_from_cache(*context.state, account);
  });
}

// Without a limit, a page is the account's synchronisation window. A refresh
// ("Get new mail") marks the account as a listing of its folders does.
Result<json::Value> list_messages(CommandContext& call) {
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  const std::uint32_t limit = call.args.optional_u32("limit").value_or(account->sync.window);
  const bool refresh = call.args.optional_boolean("refresh").value_or(false);
  auto rows = load_folder_messages(*call.state, *account, call.args.text("folder"), limit, refresh);
  if (refresh && rows) note_account_reached(*call.state, account->id);
  if (refresh && !rows && !account->paused) note_account_problem(*call.state, *account, rows.failure());
  if (!rows) return std::move(rows).take_error();
  return rows_for_page(*call.state, *rows);
}

// No server contact: the rows the cache holds, for an account whose server
// could not be listed.
Result<json::Value> cached_messages(CommandContext& call) {
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  const std::uint32_t limit = call.args.optional_u32("limit").value_or(account->sync.window);
  auto rows = cached_folder_messages(*call.state, *account, call.args.text("folder"), limit);
  if (!rows) return std::move(rows).take_error();
  return rows_for_page(*call.state, *rows);
}

void note_what_was_learnt(AppState& state, const GatheredRows& gathered) {
  for (std::size_t i = 0; i < gathered.accounts.size() && i < gathered.gathered.size(); ++i) {
    const AccountRows& one = gathered.gathered[i];
    if (one.problem) note_account_problem(state, gathered.accounts[i], *one.problem);
    else if (one.reached) note_account_reached(state, gathered.accounts[i].id);
  }
}

// The rows, and which accounts could not be read and why, each with the
// line that says it: the page marks those accounts rather than taking their
// silence for an empty inbox, and shows the lines as they are.
Result<json::Value> merged_for_page(const AppState& state, const MergedRows& merged) {
  Result<json::Value> rows = rows_for_page(state, merged.rows);
  if (!rows) return rows;
  json::Value problems = json::Value::array();
  for (const AccountProblem& problem : merged.problems) {
    problems.push_back(json::Value{{"account_id", problem.account_id},
                                   {"account", problem.account},
                                   {"error", problem.error},
                                   {"line", problem_line(problem)}});
  }
  return json::Value{{"messages", std::move(rows).value()}, {"problems", std::move(problems)}};
}

// What the unified inbox learnt of each account's server is its mark, for
// every window and the account list, as a listing of its folders is, also
// when no account could be read; an account answered from the cache alone
// keeps whatever mark it had. The page is told which accounts were reached,
// to take their marks away.
Result<json::Value> list_unified_inbox(CommandContext& call) {
  const std::uint32_t limit = call.args.optional_u32("limit").value_or(kUnifiedPage);
  auto gathered = gather_unified_inbox(*call.state, limit, call.args.optional_boolean("refresh").value_or(false));
  if (!gathered) return std::move(gathered).take_error();
  note_what_was_learnt(*call.state, *gathered);
  auto merged = merge_accounts(gathered->accounts, std::move(gathered->gathered), limit);
  if (!merged) return std::move(merged).take_error();
  Result<json::Value> page = merged_for_page(*call.state, *merged);
  if (!page) return page;
  json::Value reached = json::Value::array();
  for (const std::string& id : merged->reached) reached.push_back(id);
  (*page)["reached"] = std::move(reached);
  return page;
}

// The search with no account chosen: every account's Inbox that has one to
// search. A query the server cannot be sent is refused once, before any
// account is asked.
Result<json::Value> search_unified(CommandContext& call) {
  const std::string criteria = "TEXT \"" + quote_imap_string(call.args.text("query")) + "\"";
  if (auto command = uid_search_command(criteria); !command) return std::move(command).take_error();
  auto merged = search_inboxes(*call.state, criteria, call.args.optional_u32("limit").value_or(kUnifiedSearchPage));
  if (!merged) return std::move(merged).take_error();
  return merged_for_page(*call.state, *merged);
}

}  // namespace

void add_mailbox_commands(CommandBodies& bodies) {
  bodies.emplace("list_folders", list_folders);
  bodies.emplace("cached_folders", cached_folders);
  bodies.emplace("list_messages", list_messages);
  bodies.emplace("cached_messages", cached_messages);
  bodies.emplace("unified_inbox", list_unified_inbox);
  bodies.emplace("unified_search", search_unified);
}

}  // namespace tovra::desktop
