#include <string>
#include <vector>

#include "commands/commands.hpp"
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

CliResult<std::vector<Envelope>> unified_inbox_rows(AppState& state, const ListCommand& command) {
  auto rows = unified_inbox(state, command.limit, command.refresh);
  if (!rows) return failed(rows.error());
  return std::move(rows).value();
}

// Another folder across every unpaused account; an account whose folder
// cannot be read is left out.
CliResult<std::vector<Envelope>> every_account(AppState& state, const std::vector<Account>& accounts,
                                               const ListCommand& command) {
  std::vector<Envelope> rows;
  for (const Account& account : accounts) {
    if (account.paused) continue;
    CliResult<Result<std::string>> folder = resolve_folder_for(state, account, command.folder);
    if (!folder) return std::move(folder).take_error();
    if (!folder.value()) continue;
    auto page = load_folder_messages(state, account, *folder.value(), command.limit, command.refresh);
    if (page) rows.insert(rows.end(), page->begin(), page->end());
  }
  newest_first(rows, command.limit);
  return rows;
}

// The server could not list the folders: the cached page is the answer, and
// where there is none (or the server was asked for with --refresh) that
// failure is, without asking the server again.
Result<std::vector<Envelope>> kept_page(AppState& state, const Account& account, const FolderChoice& folder,
                                        const ListCommand& command) {
  if (command.refresh) return fail(*folder.unlisted);
  auto page = cached_folder_messages(state, account, folder.path, command.limit);
  if (page && page->empty()) return fail(*folder.unlisted);
  return page;
}

}  // namespace

CliStatus run(const CommandContext& context, const ListCommand& command) {
  auto opened = open_workspace(context.config_dir, context.connections);
  if (!opened) return std::move(opened).take_error();
  AppState& state = *opened.value();
  auto accounts = load_accounts_or_problem(state.config_dir);
  if (!accounts) return failed(accounts.error());

  std::vector<Envelope> rows;
  if (command.account) {
    Result<Account> account = find_account_by_name(accounts.value(), *command.account);
    if (!account) return failed(account.error());
    CliResult<FolderChoice> folder = choose_folder(state, *account, command.folder);
    if (!folder) return std::move(folder).take_error();
    auto page = folder.value().unlisted ? kept_page(state, *account, folder.value(), command)
                                        : load_folder_messages(state, *account, folder.value().path, command.limit,
                                                               command.refresh);
    if (!page) return failed(page.error());
    rows = std::move(*page);
  } else {
    auto gathered = ascii_lower(command.folder) == "inbox" ? unified_inbox_rows(state, command)
                                                           : every_account(state, accounts.value(), command);
    if (!gathered) return std::move(gathered).take_error();
    rows = std::move(gathered).value();
  }

  // Filtered in place: the rows are most of what the command holds in memory.
  std::erase_if(rows, [&](const Envelope& row) {
    return (command.unread && row.seen) || (command.flagged && !row.flagged);
  });
  if (rows.size() > command.limit) rows.resize(command.limit);
  std::jthread checkpoint = checkpoint_in_background(state);
  return print_message_list(accounts.value(), context.json, rows);
}

}  // namespace tovra::cli
