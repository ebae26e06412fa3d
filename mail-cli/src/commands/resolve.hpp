#pragma once
// The two lookups the subcommands share: the account the user named with
// --account, and the folder named with --folder or --to (a role word or a
// path); plus the opening of the workspace with that account.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.hpp"
#include "common/result.hpp"
#include "engine/imap/folders.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/shown_uids.hpp"
#include "engine/sync/server_task.hpp"
#include "store/records.hpp"

namespace tovra::cli {

// What the account is picked for. A command that moves or deletes mail does
// not act on an account that a shortened name picks among several.
enum class AccountUse { reading, destructive };


// The trimmed text, matched in four passes: exact id, e-mail address, name
// (both ignoring ASCII case), start of a name. Failure sentences: no accounts
// saved, an empty text (it picks no account), nothing matched, and for
// destructive use a start of a name shared by several accounts.
Result<Account> find_account_by_name(const std::vector<Account>& accounts, std::string_view text,
                                     AccountUse use = AccountUse::reading);
// The same among the accounts saved in config_dir; a file that cannot be
// read is its sentence.
Result<Account> find_account_by_name(const std::filesystem::path& config_dir, std::string_view text,
                                     AccountUse use = AccountUse::reading);

// Where a role word is looked up first: the server, or — for a command that
// answers from the cache — the folders kept offline, so that it never waits
// on the server when they name the folder (the inbox is then "INBOX" when
// they are not known: the name IMAP gives it).
enum class RoleLookup { server, kept_first };

// A folder the user named, for a command that can answer from the cache.
struct FolderChoice {
  std::string path;
  // Set when the server could not list the account's folders and the path
  // is the role's folder in the listing kept last (or "INBOX"): the
  // listing's failure, which is the command's answer wherever the cache
  // cannot stand in for the server.
  std::optional<Error> unlisted;
};

// The folder path a text stands for: a role word (inbox, sent, drafts/draft,
// trash/deleted, junk/spam, archive, any ASCII case) is looked up among the
// account's folders; any other text is a path, unchanged when it is already a
// modified UTF-7 mailbox name, else encoded to one ("Entwürfe", "AT&T").
// "inbox" falls back to "INBOX"; another role the account lacks is "{name}
// has no {role} folder" (not found). When the server cannot list the folders
// (or the account is paused and its roles are not known yet), the role is
// looked up in the listing kept last, the inbox falling back to "INBOX"; a
// role found nowhere then is the listing's failure, classified.
CliResult<FolderChoice> choose_folder(AppState& state, const Account& account, std::string_view text,
                                      RoleLookup lookup = RoleLookup::server);

// choose_folder for a command that needs the server: a folder list that
// cannot be had is its failure, classified.
CliResult<std::string> resolve_folder_arg(AppState& state, const Account& account, std::string_view text);

// The same for a command over several accounts: the command's failure (a
// role the account lacks) apart from the account's own (its folders could
// not be had), which such a command treats as it treats the account's other
// failures.
CliResult<Result<std::string>> resolve_folder_for(AppState& state, const Account& account, std::string_view text,
                                                  RoleLookup lookup = RoleLookup::server);

// The workspace and the named account.
struct AccountWorkspace {
  std::shared_ptr<AppState> state;
  Account account;
};
CliResult<AccountWorkspace> open_account(const CommandContext& context, std::string_view account_text,
                                         AccountUse use = AccountUse::reading);

// open_account, then the folder.
// A folder tovramail listed or searched: its actions by UID name messages of
// the mailbox that showed them.
struct FolderWorkspace {
  std::shared_ptr<AppState> state;
  Account account;
  std::string folder;
  ShownMailbox shown;

  ShownUids shown_uids(std::vector<std::uint32_t> uids) const { return ShownUids{shown, std::move(uids)}; }
};
CliResult<FolderWorkspace> open_folder(const CommandContext& context, std::string_view account_text,
                                       std::string_view folder_text, AccountUse use = AccountUse::reading);

}  // namespace tovra::cli
