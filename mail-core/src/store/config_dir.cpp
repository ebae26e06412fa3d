/*
 * Works out two per-user folders from the environment; both go through xdg_base and differ just in
 * the variable and the suffix under HOME.
 */
#include "store/config_dir.hpp"

#include <cstdlib>
#include <string>

namespace tovra {
namespace {

std::optional<std::filesystem::path> xdg_base(const char* variable, const char* home_suffix) {
  if (const char* value = std::getenv(variable); value && *value) {
    std::filesystem::path p(value);
    // A relative value is passed over, not reported: XDG_CONFIG_HOME=conf with HOME=/home/u gives
    // /home/u/.config.
    if (p.is_absolute()) return p;
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / home_suffix;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> default_config_dir() {
  auto base = xdg_base("XDG_CONFIG_HOME", ".config");
  if (!base) return std::nullopt;
  return *base / kAppIdentifier;
}

std::optional<std::filesystem::path> installation_data_dir() {
  auto base = xdg_base("XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  return *base / kAppIdentifier;
}

}  // namespace tovra
