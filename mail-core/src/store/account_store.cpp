/*
 * Keeps accounts, their sealed secrets and the settings in one configuration file. Reads go
 * through load_config, which turns any failure into an empty configuration. Changes go through
 * change_config, which holds a file lock while it reads the file, lets a callback edit the
 * configuration in memory and writes the whole of it back. A callback that fails stops the write,
 * so a change of several steps is saved entirely or not at all.
 */
#include "store/account_store.hpp"

#include <algorithm>
#include <limits>

#include "common/json.hpp"
#include "common/text.hpp"
#include "store/config_file.hpp"
#include "store/ids.hpp"
#include "store/presets.hpp"
#include "store/records_json.hpp"
#include "store/remembered_files.hpp"
#include "store/replace_file.hpp"
#include "store/seal.hpp"
#include "store/store_io.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

fs::path accounts_path(const fs::path& config_dir) { return config_dir / kAccountsFileName; }

Error no_account(std::string_view id) { return fail(FailureKind::not_found, "no account with id " + std::string(id)); }

// The pointer leads into config.accounts, so adding or erasing an account may leave it dangling.
StoredAccount* find_stored(ConfigFile& config, std::string_view id) {
  for (StoredAccount& stored : config.accounts) {
    if (stored.account.id == id) return &stored;
  }
  return nullptr;
}

Result<std::string> seal_secrets(const Secrets& secrets) {
  return seal(json::compact(serialize_secrets(secrets)));
}

// Reads accounts.json for a save. An existing file that cannot be read is kept
// aside first, or the save refused, so it is never written over.
Result<ConfigFile> load_for_change(const fs::path& config_dir, IfUnreadable if_unreadable) {
  const fs::path path = accounts_path(config_dir);
  auto bytes = read_remembered_file(path);
  std::string reason;
  // A file that was read but does not parse is reported with this kind; a failed read replaces it
  // with its own.
  FailureKind kind = FailureKind::other;
  if (!bytes) {
    reason = bytes.error();
    kind = bytes.kind();
  } else if (!bytes->has_value()) {
    // No file yet is the normal first save, not an error.
    return ConfigFile{};
  } else {
    auto config = parse_config_bytes(**bytes);
    if (config) return std::move(config).value();
    reason = config.error();
  }
  if (if_unreadable == IfUnreadable::refuse) return fail(kind, "could not read " + path.string() + ": " + reason);
  // The empty configuration below is returned only once this has succeeded; a failure here ends
  // the save before anything is written over the file.
  auto aside = keep_damaged_aside(config_dir, path, reason);
  if (!aside) return std::move(aside).take_error();
  return ConfigFile{};
}

// An order of 0 means none was chosen. A stored account then keeps its place and a new one goes
// last: with stored orders 1 and 4 it gets 5.
void settle_order(Account& account, const ConfigFile& config, const StoredAccount* found) {
  if (account.order != 0) return;
  if (found && found->account.order != 0) {
    account.order = found->account.order;
    return;
  }
  if (config.accounts.empty()) {
    account.order = 1;
    return;
  }
  // Starting from the lowest value lets negative stored orders count too.
  std::int32_t largest = std::numeric_limits<std::int32_t>::min();
  for (const StoredAccount& stored : config.accounts) largest = std::max(largest, stored.account.order);
  // The largest signed 32-bit order has no successor; the account then shares it.
  account.order = largest == std::numeric_limits<std::int32_t>::max() ? largest : largest + 1;
}

// For these three providers the preset replaces whatever servers the account came with; other
// providers keep theirs. User names are not touched.
void apply_preset_servers(Account& account) {
  if (account.provider != Provider::office365 && account.provider != Provider::gmail &&
      account.provider != Provider::outlook) {
    return;
  }
  auto preset = preset_for_provider(account.provider);
  if (!preset) return;
  account.incoming.kind = IncomingKind::imap;
  account.incoming.host = preset->imap_host;
  account.incoming.port = preset->imap_port;
  account.incoming.security = Security::tls;
  account.outgoing.host = preset->smtp_host;
  account.outgoing.port = preset->smtp_port;
  account.outgoing.security = preset->smtp_security;
}

void number_situations(AiGuidance& guidance) {
  // Blank situations go first, so the numbers below follow the positions that remain: if the first
  // of two is blank, the second gets "sit1" when it has no id. Ids already set are kept.
  std::erase_if(guidance.situations, situation_is_blank);
  for (std::size_t i = 0; i < guidance.situations.size(); ++i) {
    Situation& situation = guidance.situations[i];
    situation.title = std::string(trim(situation.title));
    if (is_blank(situation.id)) situation.id = "sit" + std::to_string(i + 1);
  }
}

}  // namespace

// A missing, unreadable or damaged file all give an empty configuration here. Callers that must
// tell these apart use config_problem, and a save must start from load_for_change instead, or it
// would replace a file it could not read with an empty one.
ConfigFile load_config(const fs::path& config_dir) {
  auto bytes = read_remembered_file(accounts_path(config_dir));
  if (!bytes || !bytes->has_value()) return ConfigFile{};
  auto config = parse_config_bytes(**bytes);
  if (!config) return ConfigFile{};
  return std::move(config).value();
}

std::optional<Error> config_problem(const fs::path& config_dir) {
  const fs::path path = accounts_path(config_dir);
  auto bytes = read_regular_file(path);
  if (!bytes) return bytes.failure();
  // A file that does not exist is no problem, only an empty start.
  if (!bytes->has_value()) return std::nullopt;
  auto config = parse_config_bytes(**bytes);
  if (config) return std::nullopt;
  return fail("could not read " + path.string() + ": " + config.error());
}

Result<std::vector<Account>> load_accounts_or_problem(const fs::path& config_dir) {
  std::vector<Account> accounts = load_accounts(config_dir);
  // The file is examined a second time only when the list is empty, since load_accounts gives the
  // same empty list for a failure as for a file without accounts.
  if (accounts.empty()) {
    if (std::optional<Error> problem = config_problem(config_dir)) return std::move(*problem);
  }
  return accounts;
}

Settings load_settings(const fs::path& config_dir) { return load_config(config_dir).settings; }

std::vector<Account> load_accounts(const fs::path& config_dir) {
  ConfigFile config = load_config(config_dir);
  std::vector<Account> accounts;
  accounts.reserve(config.accounts.size());
  for (StoredAccount& stored : config.accounts) accounts.push_back(std::move(stored.account));
  // Accounts may share an order, as at the 32-bit limit in settle_order; a stable sort then leaves
  // them in the file's sequence.
  std::stable_sort(accounts.begin(), accounts.end(),
                   [](const Account& a, const Account& b) { return a.order < b.order; });
  return accounts;
}

Result<Account> find_account(const fs::path& config_dir, std::string_view id) {
  for (Account& account : load_accounts(config_dir)) {
    if (account.id == id) return std::move(account);
  }
  return no_account(id);
}

namespace {

// The folder has to exist before the lock file can be made in it, and sealing is checked before
// the stored file is read or set aside.
Status change_config(const fs::path& config_dir, IfUnreadable if_unreadable,
                     const std::function<Status(ConfigFile&)>& change) {
  if (auto made = create_folder(config_dir); !made) return made;
  if (auto ready = ready_to_seal(config_dir); !ready) return ready;
  const fs::path path = accounts_path(config_dir);
  // Held until the function returns. Reading before taking it would let a save by another program
  // in between be lost when this one writes.
  auto lock = FileLock::acquire(lock_path_for(path));
  if (!lock) return std::move(lock).take_error();
  auto config = load_for_change(config_dir, if_unreadable);
  if (!config) return std::move(config).take_error();
  // The callback edits only the copy in memory, so returning here leaves its partial edits
  // unsaved.
  if (auto changed = change(*config); !changed) return changed;
  return write_sealed_while_locked(path, kSettingsLabel, json::compact(serialize_config_file(*config)));
}

Status put_settings(ConfigFile& config, const Settings& settings) {
  config.settings = settings;
  config.version = 1;
  return {};
}

}  // namespace

Status update_config(const fs::path& config_dir, const std::function<Status(ConfigFile&)>& change,
                     IfUnreadable if_unreadable) {
  return change_config(config_dir, if_unreadable, change);
}

// Whatever was read under the lock is discarded, accounts included, so the caller's configuration
// must be complete.
Status save_config(const fs::path& config_dir, const ConfigFile& config) {
  return update_config(config_dir, [&](ConfigFile& stored) -> Status {
    stored = config;
    return {};
  });
}

Status save_settings(const fs::path& config_dir, const Settings& settings) {
  return update_config(config_dir, [&](ConfigFile& config) { return put_settings(config, settings); });
}

// Refuses when the existing file cannot be read, where starting afresh would leave a file with
// these settings and no accounts.
Status save_settings_over_readable(const fs::path& config_dir, const Settings& settings) {
  return change_config(config_dir, IfUnreadable::refuse,
                       [&](ConfigFile& config) { return put_settings(config, settings); });
}

// The id does not count: a situation with only an id is still blank and is dropped on save.
bool situation_is_blank(const Situation& situation) {
  return is_blank(situation.title) && is_blank(situation.html) && is_blank(situation.text);
}

// Fills a blank id, so a caller that needs to know whether the id was new must check before
// calling this.
void prepare_account_for_save(Account& account) {
  if (is_blank(account.id)) account.id = new_account_id();
  apply_preset_servers(account);
  number_situations(account.ai);
}

namespace {

// Puts one prepared account into the loaded configuration: the stored one of
// its id replaced, or a new one added after every account there.
Status place_account(ConfigFile& config, Account& account, const std::optional<Secrets>& secrets, bool fresh_id) {
  StoredAccount* found = find_stored(config, account.id);
  // A fresh id names no stored account; should another program have made the
  // same one in the same nanosecond, draw again rather than replace its account.
  while (fresh_id && found) {
    account.id = new_account_id();
    found = find_stored(config, account.id);
  }
  // Runs before the stored account is overwritten, because it may take the order from there.
  settle_order(account, config, found);
  // Without new secrets the sealed ones already stored are carried over; a new account without any
  // gets an empty string, which load_account_secrets reads as empty passwords.
  std::string enc = found ? found->enc : std::string();
  if (secrets) {
    auto sealed = seal_secrets(*secrets);
    if (!sealed) return std::move(sealed).take_error();
    enc = std::move(sealed).value();
  }
  // The pointer is still valid, as nothing was added to config.accounts since the lookup.
  if (found) {
    *found = StoredAccount{account, std::move(enc)};
  } else {
    config.accounts.push_back(StoredAccount{account, std::move(enc)});
  }
  config.version = 1;
  return {};
}

}  // namespace

Result<Account> upsert_account(const fs::path& config_dir, Account account, const std::optional<Secrets>& secrets,
                               IfUnreadable if_unreadable) {
  // Must be read before the next call, which replaces a blank id.
  const bool fresh_id = is_blank(account.id);
  prepare_account_for_save(account);
  // The callback works on this function's account by reference, so the id and order settled under
  // the lock are the ones returned.
  Status saved = update_config(
      config_dir, [&](ConfigFile& config) { return place_account(config, account, secrets, fresh_id); },
      if_unreadable);
  if (!saved) return std::move(saved).take_error();
  return account;
}

// All accounts and the settings share one lock and one write: if one account cannot be placed,
// none is saved.
Result<std::vector<Account>> add_accounts(const fs::path& config_dir, std::vector<NewAccount> accounts,
                                          const std::optional<Settings>& settings, IfUnreadable if_unreadable) {
  std::vector<Account> saved;
  Status written = update_config(config_dir, [&](ConfigFile& config) -> Status {
    saved.clear();
    for (NewAccount& added : accounts) {
      Account account = added.account;
      // Clearing id and order makes each account new whatever it carried. Each is placed before
      // the next is looked at, so with a highest stored order of 2, two added accounts get 3 and
      // 4.
      account.id.clear();
      account.order = 0;
      prepare_account_for_save(account);
      if (auto placed = place_account(config, account, added.secrets, /*fresh_id=*/true); !placed) return placed;
      saved.push_back(std::move(account));
    }
    if (settings) return put_settings(config, *settings);
    return {};
  }, if_unreadable);
  if (!written) return std::move(written).take_error();
  return saved;
}

Status save_account_secrets(const fs::path& config_dir, std::string_view id, const Secrets& secrets) {
  return update_config(config_dir, [&](ConfigFile& config) -> Status {
    StoredAccount* found = find_stored(config, id);
    if (!found) return no_account(id);
    // The kind of sign-in follows the type of secrets given, so the two are saved together and
    // stay in step.
    found->account.auth_kind =
        std::holds_alternative<OAuthSecrets>(secrets) ? AuthKind::oauth : AuthKind::password;
    auto sealed = seal_secrets(secrets);
    if (!sealed) return std::move(sealed).take_error();
    found->enc = std::move(sealed).value();
    return {};
  });
}

Result<Secrets> load_account_secrets(const fs::path& config_dir, std::string_view id) {
  ConfigFile config = load_config(config_dir);
  StoredAccount* found = find_stored(config, id);
  if (!found) return no_account(id);
  // No sealed text means no secrets were saved; that is answered with empty passwords rather than
  // an error.
  if (found->enc.empty()) return Secrets{PasswordSecrets{}};
  auto plain = unseal(found->enc);
  if (!plain) return std::move(plain).take_error();
  return deserialize_secrets(*plain);
}

// An empty result covers several cases: another kind of sign-in, an unknown id, secrets that
// cannot be unsealed, or a password that is itself empty. The sign-in kind is taken from the
// account passed in, the secrets from the file.
std::string stored_outgoing_password(const fs::path& config_dir, const Account& account) {
  if (account.auth_kind != AuthKind::password) return {};
  Result<Secrets> secrets = load_account_secrets(config_dir, account.id);
  if (!secrets) return {};
  if (const auto* password = std::get_if<PasswordSecrets>(&*secrets)) return password->outgoing;
  return {};
}

// An id that matches nothing still succeeds, and the file is written again.
Status delete_account(const fs::path& config_dir, std::string_view id, IfUnreadable if_unreadable) {
  return update_config(config_dir, [&](ConfigFile& config) -> Status {
    std::erase_if(config.accounts, [&](const StoredAccount& stored) { return stored.account.id == id; });
    return {};
  }, if_unreadable);
}

Status reorder_accounts(const fs::path& config_dir, const std::vector<std::string>& ids, IfUnreadable if_unreadable) {
  return update_config(config_dir, [&](ConfigFile& config) -> Status {
    for (StoredAccount& stored : config.accounts) {
      auto hit = std::find(ids.begin(), ids.end(), stored.account.id);
      // Places count from 1, since 0 stands for no order: ids "b", "a" give b 1 and a 2. Accounts
      // not listed keep their order and may share a number with a listed one; an id listed twice
      // counts at its first place.
      if (hit != ids.end()) stored.account.order = static_cast<std::int32_t>(hit - ids.begin()) + 1;
    }
    return {};
  }, if_unreadable);
}

Result<Account> replace_signature(const fs::path& config_dir, std::string_view id, const Signature& signature,
                                  IfUnreadable if_unreadable) {
  Account saved;
  Status replaced = update_config(config_dir, [&](ConfigFile& config) -> Status {
    StoredAccount* found = find_stored(config, id);
    if (!found) return no_account(id);
    found->account.signature = signature;
    // Copied inside the callback, so the caller gets the account as it was saved, with its other
    // stored fields.
    saved = found->account;
    return {};
  }, if_unreadable);
  if (!replaced) return std::move(replaced).take_error();
  return saved;
}

// Host names ignore ASCII case, user names do not. The security setting is not compared, so
// changing it alone still counts as the same mailbox.
bool same_incoming_mailbox(const Incoming& a, const Incoming& b) {
  return a.kind == b.kind && ascii_lower(a.host) == ascii_lower(b.host) && a.port == b.port &&
         a.username == b.username;
}

}  // namespace tovra
