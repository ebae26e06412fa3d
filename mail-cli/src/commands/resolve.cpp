#include "commands/resolve.hpp"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "commands/own_listing.hpp"
#include "common/text.hpp"
#include "engine/imap/mailbox_name.hpp"
#include "engine/sync/folder_list.hpp"
#include "engine/sync/server_task.hpp"
#include "store/account_store.hpp"
#include "text_format.hpp"
#include "workspace.hpp"

namespace tovra::cli {
namespace {

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && ascii_lower(text.substr(0, start.size())) == ascii_lower(start);
}

std::string account_names(const std::vector<Account>& accounts) {
  std::string names;
  for (const Account& account : accounts) {
    if (!names.empty()) names += ", ";
    names += account.name;
  }
  return names;
}

struct RoleWord {
  std::string_view word;
  imap::FolderRole role;
};

constexpr std::array<RoleWord, 9> kRoleWords = {{
    {"inbox", imap::FolderRole::inbox},
    {"sent", imap::FolderRole::sent},
    {"drafts", imap::FolderRole::drafts},
    {"draft", imap::FolderRole::drafts},
    {"trash", imap::FolderRole::trash},
    {"deleted", imap::FolderRole::trash},
    {"junk", imap::FolderRole::junk},
    {"spam", imap::FolderRole::junk},
    {"archive", imap::FolderRole::archive},
}};

std::optional<imap::FolderRole> role_of_word(std::string_view text) {
  const std::string lowered = ascii_lower(text);
  for (const RoleWord& entry : kRoleWords) {
    if (lowered == entry.word) return entry.role;
  }
  return std::nullopt;
}

}  // namespace

Result<Account> find_account_by_name(const std::filesystem::path& config_dir, std::string_view text,
                                     AccountUse use) {
  auto loaded = load_accounts_or_problem(config_dir);
  if (!loaded) return std::move(loaded).take_error();
  return find_account_by_name(loaded.value(), text, use);
}

Result<Account> find_account_by_name(const std::vector<Account>& accounts, std::string_view text, AccountUse use) {
  const std::string_view needle = trim(text);
  if (accounts.empty()) return fail(FailureKind::not_found, "no accounts are set up yet — add one in Tovra Email");
  // Every name starts with the empty text, so a blank --account would pick
  // whichever account happens to come first.
  if (needle.empty()) return fail(FailureKind::not_found, "an empty account name picks no account — try one of: " + account_names(accounts));

  for (const Account& account : accounts) {
    if (account.id == needle) return account;
  }
  for (const Account& account : accounts) {
    if (same_ignoring_ascii_case(account.email, needle)) return account;
  }
  for (const Account& account : accounts) {
    if (same_ignoring_ascii_case(account.name, needle)) return account;
  }
  std::vector<Account> starting;
  for (const Account& account : accounts) {
    if (starts_with_ignoring_ascii_case(account.name, needle)) starting.push_back(account);
  }
  if (starting.size() > 1 && use == AccountUse::destructive) {
    return fail("\"" + std::string(needle) + "\" could mean more than one account: " + account_names(starting) +
                " — give the whole name, the e-mail address or the id");
  }
  if (!starting.empty()) return starting.front();
  return fail(FailureKind::not_found, "no account called \"" + std::string(needle) + "\" — try one of: " + account_names(accounts));
}

namespace {

// The command's failure (a role the account lacks), apart from the account's
// own: its folders could not be listed and the kept listing has no such
// folder either.
CliResult<Result<FolderChoice>> folder_choice(AppState& state, const Account& account, std::string_view text,
                                              RoleLookup lookup) {
  const std::optional<imap::FolderRole> role = role_of_word(text);
  // A path as `folders` shows it ("Entwürfe") goes to the server in the
  // server's form; one already in that form ("Entw&APw-rfe") goes unchanged.
  if (!role) {
    return Result<FolderChoice>(
        FolderChoice{imap::decode_mailbox_name(text) ? std::string(text) : imap::encode_mailbox_name(text), {}});
  }
  if (lookup == RoleLookup::kept_first) {
    Result<std::optional<std::string>> kept = kept_folder_by_role(state, account, *role);
    if (kept && *kept) return Result<FolderChoice>(FolderChoice{std::move(**kept), {}});
    if (*role == imap::FolderRole::inbox) return Result<FolderChoice>(FolderChoice{"INBOX", {}});
  }
  Result<std::optional<std::string>> listed =
      imap::find_folder_by_role(state, account, *role, secret_source(state, account));
  // A paused account's server is not asked, so its roles are known only from
  // this run's listings, which a new run has none of.
  const bool look_in_kept = !listed || (!*listed && account.paused);
  std::optional<std::string> path = listed ? *listed : std::nullopt;
  if (look_in_kept) {
    Result<std::optional<std::string>> kept = kept_folder_by_role(state, account, *role);
    if (kept && *kept) path = std::move(*kept);
  }
  std::optional<Error> unlisted = listed ? std::nullopt : std::optional<Error>(listed.failure());
  if (path) return Result<FolderChoice>(FolderChoice{std::move(*path), std::move(unlisted)});
  if (*role == imap::FolderRole::inbox) return Result<FolderChoice>(FolderChoice{"INBOX", std::move(unlisted)});
  // Not knowing the folders is no proof that the account lacks this one.
  if (unlisted) return Result<FolderChoice>(std::move(*unlisted));
  return CliError{account.name + " has no " + std::string(imap::folder_role_name(*role)) + " folder",
                  ErrorKind::not_found};
}

}  // namespace

CliResult<FolderChoice> choose_folder(AppState& state, const Account& account, std::string_view text,
                                      RoleLookup lookup) {
  CliResult<Result<FolderChoice>> choice = folder_choice(state, account, text, lookup);
  if (!choice) return std::move(choice).take_error();
  if (!choice.value()) return failed(choice.value());
  return std::move(choice.value()).value();
}

// A listing that failed is the account's failure here, whatever the kept
// listing holds: the next step would only start again on a server that has
// just let it down.
CliResult<Result<std::string>> resolve_folder_for(AppState& state, const Account& account, std::string_view text,
                                                  RoleLookup lookup) {
  CliResult<Result<FolderChoice>> choice = folder_choice(state, account, text, lookup);
  if (!choice) return std::move(choice).take_error();
  if (!choice.value()) return Result<std::string>(std::move(choice.value()).take_error());
  FolderChoice& folder = choice.value().value();
  if (folder.unlisted) return Result<std::string>(std::move(*folder.unlisted));
  return Result<std::string>(std::move(folder.path));
}

CliResult<std::string> resolve_folder_arg(AppState& state, const Account& account, std::string_view text) {
  CliResult<Result<std::string>> folder = resolve_folder_for(state, account, text);
  if (!folder) return std::move(folder).take_error();
  if (!folder.value()) return failed(folder.value());
  return std::move(folder.value()).value();
}

CliResult<AccountWorkspace> open_account(const CommandContext& context, std::string_view account_text,
                                         AccountUse use) {
  auto state = open_workspace(context.config_dir, context.connections, context.account_patience);
  if (!state) return std::move(state).take_error();
  Result<Account> account = find_account_by_name(state.value()->config_dir, account_text, use);
  if (!account) return failed(account);
  // The command's work is the account's: once the account is saved or
  // deleted after the command began (in the desktop program too), none of it
  // is written to the cache.
  auto stamped = std::make_shared<AppState>(for_account(*state.value(), account->id));
  return AccountWorkspace{std::move(stamped), std::move(account).value()};
}

CliResult<FolderWorkspace> open_folder(const CommandContext& context, std::string_view account_text,
                                       std::string_view folder_text, AccountUse use) {
  auto opened = open_account(context, account_text, use);
  if (!opened) return std::move(opened).take_error();
  AccountWorkspace& workspace = opened.value();
  CliResult<std::string> folder = resolve_folder_arg(*workspace.state, workspace.account, folder_text);
  if (!folder) return std::move(folder).take_error();
  Result<ShownMailbox> shown = shown_by_listing(*workspace.state, workspace.account, folder.value());
  if (!shown) return failed(shown);
  return FolderWorkspace{std::move(workspace.state), std::move(workspace.account), std::move(folder).value(),
                         std::move(shown).value()};
}

}  // namespace tovra::cli
