#pragma once
// Where the shared configuration directory and the per-installation data live.

#include <filesystem>
#include <optional>

namespace tovra {

inline constexpr const char* kAppIdentifier = "com.marrowtek.tovramail";

// $XDG_CONFIG_HOME (when set and absolute) else $HOME/.config, joined with the
// application identifier; none when neither variable gives a folder.
std::optional<std::filesystem::path> default_config_dir();

// $XDG_DATA_HOME (when set and absolute) else $HOME/.local/share, joined with
// the application identifier: per-installation data kept outside the
// configuration directory (the sealing key).
std::optional<std::filesystem::path> installation_data_dir();

}  // namespace tovra
