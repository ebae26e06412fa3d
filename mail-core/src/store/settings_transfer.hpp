#pragma once
// Moving a whole configuration between installations: an export is a copy of
// accounts.json (sealed with this installation's key, each account's
// credentials as stored), and an import adds the accounts whose addresses are
// not here yet and, when asked, replaces the settings.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "store/records.hpp"

namespace tovra {

inline constexpr const char* kSettingsExportFileName = "tovra-email-settings.json";

// Writes the stored configuration to path, or into path when it names a
// folder ("tovra-email-settings.json" there); missing parent folders are
// made. Logs "Exported settings to {target}" and returns the target. An
// accounts.json that cannot be read is refused with its sentence rather than
// exported as an empty configuration.
Result<std::filesystem::path> export_settings(const std::filesystem::path& config_dir,
                                              const std::filesystem::path& path);

struct ImportReport {
  std::uint32_t accounts_added = 0;    // saved, with their credentials (or with none to bring)
  std::uint32_t accounts_skipped = 0;  // their address (ASCII case aside) was here already
  bool settings_replaced = false;
  // Saved, but their sealed credentials did not open here (another key, or
  // damaged): the user signs in again. Not counted as added.
  std::uint32_t accounts_without_credentials = 0;
};

// Keys accounts_added, accounts_skipped, settings_replaced,
// accounts_without_credentials.
json::Value import_report_json(const ImportReport& report);

// Reads the export at path and adds its accounts as new ones. A file that does
// not open under this installation's key changes nothing and says which key
// file opens it. An accounts.json here that cannot be read is refused before
// anything is added. replace_settings puts the file's settings in place of
// the stored ones. The accounts and the settings are saved in one write of
// accounts.json: all of the import or, when it fails, none of it. Logs "Imported settings from {path} ({n} account(s) added,
// {n} already here)", with ", {n} without credentials" when there are such.
// Each account of the file is handed to prepare (when given) before it is
// added: the callers check and clean its rich texts there, which the store
// cannot read. An account prepare refuses refuses the whole import, with its
// sentence.
Result<ImportReport> import_settings(const std::filesystem::path& config_dir, const std::filesystem::path& path,
                                     bool replace_settings, const std::function<Status(Account&)>& prepare = {});

}  // namespace tovra
