#pragma once
// Whether the command-line program that ships beside the desktop program can
// be reached from a terminal. Nothing here changes the disk or the
// environment: the command counts as installed when its folder is already
// one of the PATH folders.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace tovra::desktop {

inline constexpr std::string_view kBundledCliName = "tovramail";

struct CliStatus {
  std::optional<std::filesystem::path> bundled_path;  // tovramail beside the desktop program, when present
  bool installed = false;                             // its folder is one of the PATH folders
  std::optional<std::filesystem::path> link_path;     // where a terminal finds it, when installed
  bool on_path = false;
  bool needs_move = false;  // the program runs from a Downloads folder
  std::string note;         // one sentence for the user
};

// True when folder is one of the PATH folders (split at ':'), compared by
// components, so a trailing or doubled '/' makes no difference. An unset
// PATH holds no folder.
bool dir_on_path(const std::filesystem::path& folder, std::optional<std::string_view> path_variable);

// The status for a desktop program at executable (none when its path cannot
// be found) under the given PATH.
CliStatus cli_install_state(const std::optional<std::filesystem::path>& executable,
                            std::optional<std::string_view> path_variable);

// The running program's own path, when the system says it.
std::optional<std::filesystem::path> running_executable();

// The status for this program under this process's PATH.
CliStatus current_cli_status();

// bundled_path, installed, link_path, on_path, needs_move, note.
json::Value cli_status_json(const CliStatus& status);

}  // namespace tovra::desktop
