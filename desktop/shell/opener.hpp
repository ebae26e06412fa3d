#pragma once
// The opener over GIO: addresses with the user's default handler, files shown
// in the file manager. Never a shell command line.

#include <string>

#include "common/result.hpp"

namespace tovra::desktop {

Status open_with_default_handler(const std::string& url);

// Shows the file selected in the file manager (its FileManager1 D-Bus
// interface); without one, opens the folder that holds it.
Status reveal_in_file_manager(const std::string& path);

}  // namespace tovra::desktop
