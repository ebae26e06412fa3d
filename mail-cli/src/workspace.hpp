#pragma once
// The workspace of one command: which configuration directory this run works
// in, and the shared state (the cache database opened in it) through which
// the engine is reached.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/state/app_state.hpp"
#include "errors.hpp"

namespace tovra::cli {

inline constexpr const char* kConfigDirVariable = "TOVRAMAIL_CONFIG_DIR";

// The inputs of the choice, for a run or a test.
struct ConfigDirSources {
  std::optional<std::filesystem::path> option;  // --config-dir
  std::optional<std::string> variable;          // TOVRAMAIL_CONFIG_DIR, when set
  std::optional<std::filesystem::path> roaming;  // the desktop program's folder, when there is one
};

// The first that applies: the option as given; the variable untrimmed when it
// is UTF-8 and not blank; the desktop program's folder; the folder of that
// name under the working directory.
std::filesystem::path choose_config_dir(const ConfigDirSources& sources);

// The same over this process's environment.
std::filesystem::path resolve_config_dir(const std::optional<std::filesystem::path>& option);

// Resolves the directory, creates it, opens mail-cache.db in it the way the
// desktop program does (busy timeout, write-ahead journal, schema) and gives
// the shared state, its server connections bounded by `connections` and by
// one deadline for the whole command, starting now, its waits for a busy
// account by `account_patience`. Failures are classified sentences of the
// system or the database.
CliResult<std::shared_ptr<AppState>> open_workspace(const std::optional<std::filesystem::path>& config_dir,
                                                    const net::StreamOptions& connections = {},
                                                    std::chrono::milliseconds account_patience = kAccountPatience);

}  // namespace tovra::cli
