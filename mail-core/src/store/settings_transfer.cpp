/*
 * Copies the configuration out to a file the user chose, and merges such a file back in. An import
 * parses the whole file, sorts its accounts into those already here and those to add, lets the
 * caller's prepare adjust each new one, and then hands everything to a single add_accounts call.
 * Each failure before that call returns without having changed accounts or settings. Both
 * directions write a log line only once they have succeeded.
 */
#include "store/settings_transfer.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "store/account_store.hpp"
#include "store/chosen_destination.hpp"
#include "store/config_file.hpp"
#include "store/log.hpp"
#include "store/records_json.hpp"
#include "store/replace_file.hpp"
#include "store/seal.hpp"
#include "store/sealing_key.hpp"
#include "store/store_io.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

Result<std::string> read_export_text(const fs::path& path) {
  auto bytes = read_existing_regular_file(path);
  if (!bytes) return std::move(bytes).take_error();
  if (auto utf8 = check_utf8(*bytes); !utf8) return fail_again(utf8, "could not read " + path.string() + ": " + utf8.error());
  return bytes;
}

// An envelope that does not unseal was sealed by another installation (or
// damaged on the way): only that installation's key file opens it.
Error sealed_elsewhere(const fs::path& path) {
  auto key = sealing_key_path();
  // Without a known data folder the message falls back to the bare file name, so a failed path
  // lookup does not hide the real error.
  const std::string key_file = key ? key->string() : std::string(kSealingKeyFileName);
  return fail("could not open " + path.string() +
              ": it was sealed with another installation's key, or it is damaged; only Tovra Email on a "
              "computer with that installation's sealing key file (" +
              key_file + ") can open it, so nothing was imported");
}

// The account's credentials when they open here; none when it brought none.
// Sets unopened when it brought some that did not open.
std::optional<Secrets> credentials_of(const StoredAccount& stored, bool& unopened) {
  unopened = false;
  if (stored.enc.empty()) return std::nullopt;
  // Credentials that unseal but do not parse end the same way as ones that do not unseal: none
  // returned and unopened set. That keeps them apart from an account with an empty enc, where
  // unopened stays false.
  auto plain = unseal(stored.enc);
  if (plain) {
    auto secrets = deserialize_secrets(*plain);
    if (secrets) return std::move(secrets).value();
  }
  unopened = true;
  return std::nullopt;
}

std::string import_log_line(const fs::path& path, const ImportReport& report) {
  // With 2 added, 1 skipped and none without credentials, the counts read "(2 account(s) added, 1
  // already here)"; the third count appears only when it is above zero.
  std::string line = "Imported settings from " + path.string() + " (" + std::to_string(report.accounts_added) +
                     " account(s) added, " + std::to_string(report.accounts_skipped) + " already here";
  if (report.accounts_without_credentials > 0) {
    line += ", " + std::to_string(report.accounts_without_credentials) + " without credentials";
  }
  return line + ")";
}

}  // namespace

Result<fs::path> export_settings(const fs::path& config_dir, const fs::path& path) {
  // Checked before anything is loaded or created, so a configuration with a problem is reported
  // instead of exported.
  if (std::optional<Error> problem = config_problem(config_dir)) return *problem;
  const ConfigFile config = load_config(config_dir);
  // A bare file name such as "backup.json" has no parent path, and so no folder to create.
  if (path.has_parent_path()) {
    if (auto made = create_folder(path.parent_path()); !made) return std::move(made).take_error();
  }
  std::error_code ec;
  // An existing folder gets the default file name inside it; any other path, including one that
  // does not exist yet, is taken as the file itself. The target is returned so the caller can tell
  // the user where the export went.
  const fs::path target = fs::is_directory(path, ec) ? path / kSettingsExportFileName : path;
  if (auto fit = check_destination(config_dir, target); !fit) return std::move(fit).take_error();
  if (auto written = write_config_file(config_dir, target, config); !written) {
    return std::move(written).take_error();
  }
  append_log(config_dir, "Exported settings to " + target.string());
  return target;
}

json::Value import_report_json(const ImportReport& report) {
  json::Value out = json::Value::object();
  out["accounts_added"] = report.accounts_added;
  out["accounts_skipped"] = report.accounts_skipped;
  out["settings_replaced"] = report.settings_replaced;
  out["accounts_without_credentials"] = report.accounts_without_credentials;
  return out;
}

Result<ImportReport> import_settings(const fs::path& config_dir, const fs::path& path, bool replace_settings,
                                     const std::function<Status(Account&)>& prepare) {
  auto text = read_export_text(path);
  if (!text) return std::move(text).take_error();
  auto file = parse_config_bytes(*text);
  if (!file) {
    // The error is recognised by its whole text, so a prefix added to kWrongKeyText on its way
    // here would lose the fuller message.
    if (file.error() == kWrongKeyText) return sealed_elsewhere(path);
    return std::move(file).take_error();
  }
  if (std::optional<Error> problem = config_problem(config_dir)) return *problem;

  // Accounts of the file are matched against those here before the import,
  // never against each other; only A to Z are folded, nothing is trimmed.
  std::set<std::string, std::less<>> present;
  for (const Account& account : load_accounts(config_dir)) present.insert(ascii_lower(account.email));

  ImportReport report;
  std::vector<NewAccount> added;
  for (const StoredAccount& stored : file->accounts) {
    if (present.contains(ascii_lower(stored.account.email))) {
      ++report.accounts_skipped;
      continue;
    }
    bool unopened = false;
    std::optional<Secrets> secrets = credentials_of(stored, unopened);
    // Pushed before prepare runs, because prepare changes the account in place and its changes
    // must land in the copy that gets saved.
    added.push_back(NewAccount{stored.account, std::move(secrets)});
    if (prepare) {
      if (Status prepared = prepare(added.back().account); !prepared) {
        return fail_again(prepared, "could not import " + path.string() + ": " + prepared.error() + "; nothing was imported");
      }
    }
    // An account whose credentials did not open is still added, but counted only as without
    // credentials; one that brought none counts as added. Of 5 accounts with 2 already here and 1
    // of the rest unopened, the report says 2 skipped, 2 added and 1 without credentials, while 3
    // are saved.
    ++(unopened ? report.accounts_without_credentials : report.accounts_added);
  }

  // One write for all of it: a failure or a kill leaves the accounts and
  // settings as they were, never half an import.
  if (!added.empty() || replace_settings) {
    // When settings are not to be replaced, none is passed, and the file's own settings are
    // dropped. If there is also no account to add, nothing is saved, yet the import succeeds and
    // is logged.
    const std::optional<Settings> settings = replace_settings ? std::optional<Settings>(file->settings) : std::nullopt;
    if (auto saved = add_accounts(config_dir, std::move(added), settings, IfUnreadable::refuse); !saved) {
      return std::move(saved).take_error();
    }
    // Set only after the save has succeeded, so the report does not claim a replacement that
    // failed.
    report.settings_replaced = replace_settings;
  }
  append_log(config_dir, import_log_line(path, report));
  return report;
}

}  // namespace tovra
