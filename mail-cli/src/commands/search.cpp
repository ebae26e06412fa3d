#include <iostream>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/resolve.hpp"
#include "engine/sync/search.hpp"
#include "engine/sync/unified_inbox.hpp"
#include "output.hpp"
#include "store/account_store.hpp"
#include "terminal.hpp"
#include "workspace.hpp"

namespace tovra::cli {
namespace {

// CR, LF or NUL would end or cut the server command the text is put into.
bool breaks_a_command(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

}  // namespace

CliStatus run(const CommandContext& context, const SearchCommand& command) {
  // Refused before anything is opened or created: it is a usage error.
  if (breaks_a_command(command.query)) {
    return CliError{"the search text cannot hold line breaks or NUL characters", ErrorKind::usage};
  }
  auto opened = open_workspace(context.config_dir, context.connections);
  if (!opened) return std::move(opened).take_error();
  AppState& state = *opened.value();

  std::vector<Account> accounts;
  if (command.account) {
    Result<Account> account = find_account_by_name(state.config_dir, *command.account);
    if (!account) return failed(account.error());
    accounts.push_back(std::move(account).value());
  } else {
    auto loaded = load_accounts_or_problem(state.config_dir);
    if (!loaded) return failed(loaded.error());
    for (Account& account : loaded.value()) {
      if (!account.paused) accounts.push_back(std::move(account));
    }
  }
  const std::string criteria = "TEXT \"" + quote_imap_string(command.query) + "\"";

  std::vector<Envelope> rows;
  // An account that cannot be searched (paused, POP3, unreachable) adds
  // nothing; a refused sign-in is kept, so it is never mistaken for an
  // empty result.
  std::vector<CliError> refused;
  for (const Account& account : accounts) {
    CliResult<Result<std::string>> folder = resolve_folder_for(state, account, command.folder);
    if (!folder) return std::move(folder).take_error();
    auto found = folder.value() ? search_on_server(state, account, *folder.value(), criteria, command.limit)
                                : Result<std::vector<Envelope>>(fail(folder.value().error()));
    if (found) {
      rows.insert(rows.end(), found->begin(), found->end());
      continue;
    }
    CliError error = failed(found.error());
    error.message = account.name + ": " + error.message;
    if (error.kind == ErrorKind::sign_in) refused.push_back(std::move(error));
  }
  if (!refused.empty()) {
    if (rows.empty()) {
      CliError error = refused.front();
      for (std::size_t i = 1; i < refused.size(); ++i) error.message += "; " + refused[i].message;
      return error;
    }
    for (const CliError& error : refused) std::cerr << terminal_safe("note: " + error.message) << '\n';
  }
  newest_first(rows, command.limit);
  return print_message_list(accounts, context.json, rows);
}

}  // namespace tovra::cli
