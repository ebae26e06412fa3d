#pragma once
// A file the user chose to write (an export, a PDF, an archive, a settings
// file), checked before a byte is written: it must name a regular file or
// nothing yet, and never one of the program's own files (OwnFiles). Relative
// paths are refused where the path comes in (require_full_path). The folder
// is opened once and kept, so the checks and the write see the same folder
// whatever happens to the path meanwhile.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "store/own_files.hpp"

namespace tovra {

class ChosenDestination {
 public:
  // Checks path, whose folder must exist, against the own files of
  // config_dir. Errors: "could not write {path}: {reason}", the reason "it is
  // a folder", "it is not a regular file", one of OwnFiles' or the system's
  // text.
  static Result<ChosenDestination> open(const std::filesystem::path& config_dir, const std::filesystem::path& path,
                                        OwnFilesExcept except = {});

  ChosenDestination(ChosenDestination&& other) noexcept;
  ChosenDestination& operator=(ChosenDestination&&) = delete;
  ChosenDestination(const ChosenDestination&) = delete;
  ~ChosenDestination();

  const std::filesystem::path& path() const { return path_; }

  // Replaces the file with bytes through a flushed sibling renamed into
  // place; the old file stays whole when anything fails. Error: "could not
  // write {path}: {}".
  Status replace_with(std::string_view bytes) const;

 private:
  ChosenDestination(int folder_fd, std::string name, std::filesystem::path path)
      : folder_fd_(folder_fd), name_(std::move(name)), path_(std::move(path)) {}
  int folder_fd_ = -1;
  std::string name_;
  std::filesystem::path path_;
};

// ChosenDestination::open, then replace_with.
Status write_chosen_file(const std::filesystem::path& config_dir, const std::filesystem::path& path,
                         std::string_view bytes);

// The same checks by path alone, for a writer that puts the file in place its
// own way later, renaming a finished temporary file over the name (a year
// archive, a settings export, the address book); the folders need not exist
// yet. Errors as for ChosenDestination::open.
Status check_destination(const std::filesystem::path& config_dir, const std::filesystem::path& path,
                         OwnFilesExcept except = {});

}  // namespace tovra
