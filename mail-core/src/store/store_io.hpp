#pragma once
// File steps shared by the store's load-change-save sequences: writing a
// sealed record while the caller holds the file's lock, and keeping an
// unreadable file aside instead of writing over it. Files are read whole with
// read_regular_file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "store/regular_file.hpp"

namespace tovra {

// Seals record_json into an envelope labelled label and replaces target with
// it, for a caller that holds FileLock::acquire(lock_path_for(target)).
Status write_sealed_while_locked(const std::filesystem::path& target, std::string_view label,
                                 std::string_view record_json);

// True when bytes are a Sealed envelope carrying sealed text.
bool holds_sealed_text(std::string_view bytes);

// Creates folder with all missing parents, those made here 0700. Errors: the
// system's text alone.
Status create_folder(const std::filesystem::path& folder);

// Makes sure the sealing key exists and can be read before a sealed file in
// config_dir is written, so a missing or broken key stops the save before
// anything is moved or written.
Status ready_to_seal(const std::filesystem::path& config_dir);

// "<name>.damaged-<unix seconds>" beside path; a further "-<n>" when that name
// is taken already.
std::filesystem::path damaged_name_for(const std::filesystem::path& path, std::int64_t unix_seconds);

// Renames the unreadable file at path to damaged_name_for(path, now) and logs
// "Kept an unreadable file aside: {path} is now {new path} ({reason})".
// Errors: "could not keep the unreadable {path} aside: {}".
Result<std::filesystem::path> keep_damaged_aside(const std::filesystem::path& config_dir,
                                                 const std::filesystem::path& path, std::string_view reason);

// Whole Unix seconds of the system clock.
std::int64_t unix_now();

}  // namespace tovra
