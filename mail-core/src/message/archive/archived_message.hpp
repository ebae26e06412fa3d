#pragma once
// One archived message opened for reading, shown exactly as a message opened
// from a server is shown.

#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "message/render/message_view.hpp"

namespace tovra {

// Reads the entry `file` out of the archive at `path` and renders it with the
// saved settings of config_dir deciding remote images and readable colours
// (a missing or unreadable settings file gives the defaults). Errors: those of
// read_archived_eml; a file that is no readable message still gives a view.
Result<MessageView> open_archived_message(const std::filesystem::path& config_dir,
                                          const std::filesystem::path& path, const std::string& file);

}  // namespace tovra
