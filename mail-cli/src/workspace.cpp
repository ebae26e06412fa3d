/*
 * Picks the configuration directory and opens the state a command works on. open_workspace
 * resolves the directory from the option and the environment, opens the state with a new session
 * pool, and returns it adapted by for_command. Keeping choose_config_dir free of environment reads
 * lets its order be exercised with given inputs.
 */
#include "workspace.hpp"

#include <cstdlib>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "engine/imap/pool.hpp"
#include "store/config_dir.hpp"
#include "text_format.hpp"

namespace tovra::cli {

std::filesystem::path choose_config_dir(const ConfigDirSources& sources) {
  if (sources.option) return *sources.option;
  // A variable that is set but blank or not UTF-8 is skipped without an error, and the next source
  // decides. The trim serves only this test; the path keeps its surrounding blanks.
  if (sources.variable && check_utf8(*sources.variable) && !trim(*sources.variable).empty()) {
    return std::filesystem::path(*sources.variable);
  }
  if (sources.roaming) return *sources.roaming;
  return std::filesystem::path(".") / kAppIdentifier;
}

std::filesystem::path resolve_config_dir(const std::optional<std::filesystem::path>& option) {
  ConfigDirSources sources;
  sources.option = option;
  if (const char* value = std::getenv(kConfigDirVariable)) sources.variable = value;
  sources.roaming = default_config_dir();
  return choose_config_dir(sources);
}

CliResult<std::shared_ptr<AppState>> open_workspace(const std::optional<std::filesystem::path>& config_dir,
                                                    const net::StreamOptions& connections,
                                                    std::chrono::milliseconds account_patience) {
  // One command per process: the pool starts empty and the engine fills it,
  // and the command's deadline starts with it.
  auto state = open_app_state(resolve_config_dir(config_dir), std::make_shared<SessionPool>(account_patience), connections);
  if (!state) return failed(state);
  return std::make_shared<AppState>(for_command(*state.value()));
}

}  // namespace tovra::cli
