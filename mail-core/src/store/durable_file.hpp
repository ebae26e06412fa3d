#pragma once
// Writing exported files so that a crash or a full disk never leaves a torn
// file at the name the user asked for: bytes go to a sibling first, are
// flushed to disk, and only then take the final name.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra {

// Creates the folder that will hold target, with all missing ancestors; the
// error is the system's own description alone.
Status create_parent_folders(const std::filesystem::path& target);

// Creates folder with all missing ancestors, each one made here private to the
// user (0700, whatever the umask): the store's folders hold mail and secrets.
// Folders that exist already are left as they are. The error is the system's
// own description alone.
Status create_private_folders(const std::filesystem::path& folder);

// Writes all of bytes to an open descriptor, flushes it to disk and closes it;
// 0, or the errno of the step that failed (the descriptor is closed either way).
int write_all_synced_and_close(int fd, std::string_view bytes);

// Flushes a written file to disk; the error is the system's description.
Status sync_file(const std::filesystem::path& path);

// Flushes a folder's entries (a rename inside it) to disk; the error is the
// system's description.
Status sync_folder(const std::filesystem::path& folder);

// Replaces path with bytes through a flushed sibling and a rename; the old
// file stays whole when anything fails. Error: "could not write {path}: {}".
Status write_file_replacing(const std::filesystem::path& path, std::string_view bytes);

// The same inside a folder that is open already: name is the file's name in
// it, shown the path the error names.
Status replace_in_folder(int folder_fd, const std::string& name, const std::filesystem::path& shown,
                         std::string_view bytes);

// Opens a folder to work inside it; -1 with errno set when it cannot be.
int open_folder(const std::filesystem::path& folder);

}  // namespace tovra
