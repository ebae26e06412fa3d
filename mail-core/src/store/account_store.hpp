#pragma once
// The settings, the accounts and their sealed credentials in accounts.json.
//
// Readers load the whole file afresh and never fail: a missing or unreadable
// file reads as the defaults. Every change is one load-change-save under the
// file's lock, so the two programs (and two threads of one) never undo each
// other's change; an existing file that cannot be read is kept aside as
// "accounts.json.damaged-<unix seconds>" and logged before anything is
// written over it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/records.hpp"

namespace tovra {

ConfigFile load_config(const std::filesystem::path& config_dir);
Settings load_settings(const std::filesystem::path& config_dir);

// Accounts without their sealed credentials, stable-sorted by order.
std::vector<Account> load_accounts(const std::filesystem::path& config_dir);

// Why accounts.json cannot be read, as one sentence naming the file (and the
// key file when that is the cause): "could not read {path}: {reason}". None
// when the file is missing (nothing set up yet) or reads. The loaders above
// fall back to the defaults; a program that needs accounts says this instead
// of "no accounts".
std::optional<Error> config_problem(const std::filesystem::path& config_dir);

// The saved accounts; when there are none because accounts.json cannot be
// read (damaged, a folder, sealed under a key that is missing), the sentence
// that says so instead of an empty list.
Result<std::vector<Account>> load_accounts_or_problem(const std::filesystem::path& config_dir);

// Errors: "no account with id {}".
Result<Account> find_account(const std::filesystem::path& config_dir, std::string_view id);

// Whether two incoming settings read the same mailbox: the same protocol,
// host (letter case aside), port and user name.
bool same_incoming_mailbox(const Incoming& a, const Incoming& b);

// What a change does with an existing accounts.json that cannot be read:
// keep it aside (see above) and start from the defaults, or refuse with
// "could not read {path}: {reason}" and leave the file as it is. A program
// the user works in refuses: a passing fault (a key file restored later) must
// not make the accounts vanish from its lists.
enum class IfUnreadable { keep_aside, refuse };

// One load-change-save of accounts.json under its lock. change gets the
// configuration as loaded (the defaults when there is none) and may refuse
// with an error, in which case nothing is written. The version is written as
// change leaves it. change runs under the lock and must not save
// accounts.json itself (reading it is fine).
Status update_config(const std::filesystem::path& config_dir, const std::function<Status(ConfigFile&)>& change,
                     IfUnreadable if_unreadable = IfUnreadable::keep_aside);

// Writes config as given, version included.
Status save_config(const std::filesystem::path& config_dir, const ConfigFile& config);

// Replaces the settings, keeps the accounts and their credentials, version 1.
Status save_settings(const std::filesystem::path& config_dir, const Settings& settings);

// As save_settings, but an existing accounts.json that cannot be read is
// refused with "could not read {path}: {reason}" and left as it is: changing a
// setting is no reason to set the user's accounts aside.
Status save_settings_over_readable(const std::filesystem::path& config_dir, const Settings& settings);

// Saves one account, new or changed: a blank id gets a new acct_ id, gmail,
// outlook and office365 accounts get their preset servers again, blank
// guidance situations are dropped and the rest numbered, order is settled,
// and secrets (when given) are sealed into the stored credentials. Returns the
// account as saved.
Result<Account> upsert_account(const std::filesystem::path& config_dir, Account account,
                               const std::optional<Secrets>& secrets,
                               IfUnreadable if_unreadable = IfUnreadable::keep_aside);

// An account to add as a new one, with the credentials it brings, if any.
struct NewAccount {
  Account account;
  std::optional<Secrets> secrets;
};

// Adds accounts as new ones, in order after every account stored, each
// prepared as upsert_account prepares an account with a blank id (its id and
// order are not kept), and, when settings are given, replaces the settings:
// one load-change-save, so all of it is saved or none of it. Returns the
// accounts as saved. Errors: sealing, reading (if_unreadable), saving.
Result<std::vector<Account>> add_accounts(const std::filesystem::path& config_dir, std::vector<NewAccount> accounts,
                                          const std::optional<Settings>& settings,
                                          IfUnreadable if_unreadable = IfUnreadable::keep_aside);

// Replaces one account's credentials and sets its auth_kind to match them;
// the version stays as loaded. Errors: "no account with id {}", sealing, saving.
Status save_account_secrets(const std::filesystem::path& config_dir, std::string_view id, const Secrets& secrets);

// The account's credentials: an empty password record when none are stored.
// Errors: "no account with id {}", the unsealing text, the JSON reader's text.
Result<Secrets> load_account_secrets(const std::filesystem::path& config_dir, std::string_view id);

// A password account's own outgoing password; empty when it has none, or its
// credentials cannot be read, or it signs in with OAuth.
std::string stored_outgoing_password(const std::filesystem::path& config_dir, const Account& account);

// Removes every account whose id is id; the version stays as loaded.
Status delete_account(const std::filesystem::path& config_dir, std::string_view id,
                      IfUnreadable if_unreadable = IfUnreadable::keep_aside);

// Gives each account named in ids the order (position + 1) of its first
// mention; accounts not named keep theirs. Written even when nothing changed.
Status reorder_accounts(const std::filesystem::path& config_dir, const std::vector<std::string>& ids,
                        IfUnreadable if_unreadable = IfUnreadable::keep_aside);

// Replaces the whole signature of the first account whose id is id; nothing
// else of it changes, its credentials included. Returns the account as
// stored. Errors: "no account with id {}" (nothing written), reading, saving.
Result<Account> replace_signature(const std::filesystem::path& config_dir, std::string_view id,
                                  const Signature& signature, IfUnreadable if_unreadable = IfUnreadable::keep_aside);

// True when title, html and text are all empty after trimming.
bool situation_is_blank(const Situation& situation);

// Steps of upsert_account that need no file, in order: the id, the preset
// servers, the guidance situations.
void prepare_account_for_save(Account& account);

}  // namespace tovra
