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
CliResult<std::vector<Envelope>> every_account(AppState& state, const ListCommand& command) {
  std::vector<Envelope> rows;
  auto accounts = load_accounts_or_problem(state.config_dir);
  if (!accounts) return failed(accounts.error());
  for (const Account& account : accounts.value()) {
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

}  // namespace

CliStatus run(const CommandContext& context, const ListCommand& command) {
  auto opened = open_workspace(context.config_dir, context.connections);
  if (!opened) return std::move(opened).take_error();
  AppState& state = *opened.value();

  std::vector<Envelope> rows;
  if (command.account) {
    Result<Account> account = find_account_by_name(state.config_dir, *command.account);
    if (!account) return failed(account.error());
    CliResult<std::string> folder = resolve_folder_arg(state, *account, command.folder);
    if (!folder) return std::move(folder).take_error();
    auto page = load_folder_messages(state, *account, folder.value(), command.limit, command.refresh);
    if (!page) return failed(page.error());
    rows = std::move(*page);
  } else {
    auto gathered = ascii_lower(command.folder) == "inbox" ? unified_inbox_rows(state, command)
                                                           : every_account(state, command);
    if (!gathered) return std::move(gathered).take_error();
    rows = std::move(gathered).value();
  }

  std::vector<Envelope> shown;
  for (Envelope& row : rows) {
    if (command.unread && row.seen) continue;
    if (command.flagged && !row.flagged) continue;
    shown.push_back(std::move(row));
  }
  if (shown.size() > command.limit) shown.resize(command.limit);
  std::jthread checkpoint = checkpoint_in_background(state);
  return print_message_list(state.config_dir, context.json, shown);
}

}  // namespace tovra::cli
