#include <string>
#include <vector>

#include "commands/across.hpp"
#include "commands/commands.hpp"
#include "commands/own_listing.hpp"
#include "commands/resolve.hpp"
#include "engine/sync/search.hpp"
#include "engine/sync/unified_inbox.hpp"
#include "output.hpp"
#include "store/account_store.hpp"
#include "workspace.hpp"

namespace tovra::cli {
namespace {

// CR, LF or NUL would end or cut the server command the text is put into.
bool breaks_a_command(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// One account's search: a role it lacks ends the whole command; anything else
// that stops the search (paused, POP3, unreachable, a refused sign-in) is the
// account's problem.
CliResult<AccountRows> search_account(AppState& state, const Account& account, const SearchCommand& command,
                                      const std::string& criteria) {
  CliResult<Result<std::string>> folder = resolve_folder_for(state, account, command.folder);
  if (!folder) return std::move(folder).take_error();
  if (!folder.value()) return AccountRows{{}, std::move(folder.value()).take_error()};
  auto found = search_on_server(state, account, *folder.value(), criteria, command.limit);
  if (!found) return AccountRows{{}, std::move(found).take_error()};
  return AccountRows{std::move(*found), std::nullopt};
}

// The rows a search shows are UIDs tovramail gave out: their mailboxes are
// noted as a listing's are.
CliStatus print_remembered(AppState& state, const std::vector<Account>& accounts, bool json,
                           const std::vector<Envelope>& rows, const std::vector<AccountProblem>& problems) {
  const std::vector<UnkeptListing> unkept = remember_listing(state, rows);
  CliStatus printed = print_message_list(accounts, json, rows, problems);
  remember_after_answer(state, unkept);
  return printed;
}

}  // namespace

CliStatus run(const CommandContext& context, const SearchCommand& command) {
  // Refused before anything is opened or created: it is a usage error.
  if (breaks_a_command(command.query)) {
    return CliError{"the search text cannot hold line breaks or NUL characters", ErrorKind::usage};
  }
  auto opened = open_workspace(context.config_dir, context.connections, context.account_patience);
  if (!opened) return std::move(opened).take_error();
  AppState& state = *opened.value();

  const std::string criteria = "TEXT \"" + quote_imap_string(command.query) + "\"";

  // A search that could not run is never "nothing found". The one account
  // named: its failure is said as `list -a` says it.
  if (command.account) {
    Result<Account> account = find_account_by_name(state.config_dir, *command.account);
    if (!account) return failed(account);
    CliResult<AccountRows> alone = search_account(state, *account, command, criteria);
    if (!alone) return std::move(alone).take_error();
    if (alone.value().problem) return failed(*alone.value().problem);
    newest_first(alone.value().rows, command.limit);
    return print_remembered(state, {*account}, context.json, alone.value().rows, {});
  }
  // Every account with folders to search: when none could be searched that
  // is the failure, else each one that could not is said beside the rows.
  auto loaded = load_accounts_or_problem(state.config_dir);
  if (!loaded) return failed(loaded);
  const std::vector<Account> accounts = covered_accounts(std::move(loaded).value(), AcrossAccounts::search);
  auto merged = gather_accounts(
      state, accounts,
      WorkKey{.read = SharedRead::account_search, .folder = command.folder, .query = criteria, .limit = command.limit},
      [command, criteria](AppState& view, const Account& account) {
        return search_account(view, account, command, criteria);
      },
      command.limit);
  if (!merged) return std::move(merged).take_error();
  return print_remembered(state, accounts, context.json, merged.value().rows, merged.value().problems);
}

}  // namespace tovra::cli
