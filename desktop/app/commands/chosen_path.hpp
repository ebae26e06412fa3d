#pragma once
// A path argument naming a file or folder the user chose. The desktop program
// starts in no folder of the user's choosing, so a relative path would mean
// wherever it happened to start: it is refused before anything is opened.

#include <filesystem>
#include <string_view>

#include "commands/command_body.hpp"

namespace tovra::desktop {

// The text argument key as a path; "choose a full path for {what}, not
// \"{path}\"" when it is not absolute.
Result<std::filesystem::path> chosen_path(const CommandContext& call, std::string_view key, std::string_view what);

}  // namespace tovra::desktop
