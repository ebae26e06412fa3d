#pragma once
// What the opener may show in the file manager: an existing file or folder,
// made absolute so the file manager never guesses a working folder.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra::desktop {

// The absolute form of path. Errors: "there is no file to show" for an empty
// path, "could not show {absolute path}: it does not exist".
Result<std::string> file_to_reveal(std::string_view path);

}  // namespace tovra::desktop
