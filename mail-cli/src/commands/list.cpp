#include <string>
#include <vector>

#include "commands/across.hpp"
#include "commands/commands.hpp"
#include "commands/own_listing.hpp"
#include "commands/resolve.hpp"
#include "common/text.hpp"
#include "engine/sync/cache_checkpoint.hpp"
#include "engine/sync/load_folder_messages.hpp"
#include "engine/sync/unified_inbox.hpp"
#include "output.hpp"
#include "store/account_store.hpp"
#include "workspace.hpp"

namespace tovra::cli {
namespace {

// Without --refresh the answer is the cache's: role words are looked up in
// the folders kept offline first.
RoleLookup roles_of(const ListCommand& command) {
  return command.refresh ? RoleLookup::server : RoleLookup::kept_first;
}

CliResult<MergedRows> unified_inbox_rows(AppState& state, const ListCommand& command) {
  auto merged = unified_inbox(state, command.limit, command.refresh);
  if (!merged) return failed(merged);
  return std::move(merged).value();
}

// Another folder across every unpaused account, side by side; an account
// whose folder cannot be read is a problem said beside the others' rows, a
// role one of them lacks ends the command.
CliResult<MergedRows> every_account(AppState& state, const std::vector<Account>& all, const ListCommand& command) {
  const std::vector<Account> accounts = covered_accounts(all, AcrossAccounts::listing);
  const WorkKey key{.read = SharedRead::account_listing,
                    .folder = command.folder,
                    .limit = command.limit,
                    .refresh = command.refresh};
  return gather_accounts(
      state, accounts, key,
      [command](AppState& view, const Account& account) -> CliResult<AccountRows> {
        CliResult<Result<std::string>> folder = resolve_folder_for(view, account, command.folder, roles_of(command));
        if (!folder) return std::move(folder).take_error();
        if (!folder.value()) return AccountRows{{}, std::move(folder.value()).take_error()};
        return page_or_kept(view, account, *folder.value(), command.limit, command.refresh);
      },
      command.limit);
}

// One account's page: from the server or the cache as the command asks;
// where the server could not be reached, the page the cache keeps, with why
// as the account's problem. No rows at all is that failure.
AccountRows one_account(AppState& state, const Account& account, const FolderChoice& folder,
                        const ListCommand& command) {
  // A paused account is not refreshed: that is a refusal, not a server away.
  if (Status paused = refuse_paused(account); command.refresh && !paused) return AccountRows{{}, std::move(paused).take_error()};
  if (!folder.unlisted) return page_or_kept(state, account, folder.path, command.limit, command.refresh);
  auto page = cached_folder_messages(state, account, folder.path, command.limit);
  return AccountRows{page ? std::move(*page) : std::vector<Envelope>{}, folder.unlisted};
}

}  // namespace

CliStatus run(const CommandContext& context, const ListCommand& command) {
  auto opened = open_workspace(context.config_dir, context.connections, context.account_patience);
  if (!opened) return std::move(opened).take_error();
  AppState& state = *opened.value();
  auto accounts = load_accounts_or_problem(state.config_dir);
  if (!accounts) return failed(accounts);

  std::vector<Envelope> rows;
  std::vector<AccountProblem> problems;
  if (command.account) {
    Result<Account> account = find_account_by_name(accounts.value(), *command.account);
    if (!account) return failed(account);
    // Nothing of the account is written once it is saved or deleted after
    // the command began, in either program.
    AppState view = for_account(state, account->id);
    CliResult<FolderChoice> folder = choose_folder(view, *account, command.folder, roles_of(command));
    if (!folder) return std::move(folder).take_error();
    AccountRows one = one_account(view, *account, folder.value(), command);
    if (one.problem && one.rows.empty()) return failed(*one.problem);
    rows = std::move(one.rows);
    if (one.problem) {
      problems.push_back(AccountProblem{account->id, account->name, std::move(one.problem->message), one.problem->kind});
    }
  } else {
    auto gathered = ascii_lower(command.folder) == "inbox" ? unified_inbox_rows(state, command)
                                                           : every_account(state, accounts.value(), command);
    if (!gathered) return std::move(gathered).take_error();
    rows = std::move(gathered.value().rows);
    problems = std::move(gathered.value().problems);
  }

  const std::vector<UnkeptListing> unkept = remember_listing(state, rows);
  // Filtered in place: the rows are most of what the command holds in memory.
  std::erase_if(rows, [&](const Envelope& row) {
    return (command.unread && row.seen) || (command.flagged && !row.flagged);
  });
  if (rows.size() > command.limit) rows.resize(command.limit);
  std::jthread checkpoint = checkpoint_in_background(state);
  CliStatus printed = print_message_list(accounts.value(), context.json, std::move(rows), problems);
  remember_after_answer(state, unkept);
  return printed;
}

}  // namespace tovra::cli
