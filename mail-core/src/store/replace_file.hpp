#pragma once
// Whole-file replacement of store files.
//
// A store file is never written in place: the new bytes go to a temporary
// sibling which is flushed to disk and then renamed over the target, all under
// an exclusive advisory lock on a sibling lock file, so readers see the old or
// the new complete file and two writers (threads or programs) never interleave.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra {

// Opens path (creating it) and takes an exclusive flock() on it, waiting or
// not. A lock file may be removed by its holder once the file it guards is
// gone, so the lock is taken again on whatever file bears the name when the
// one locked lost it meanwhile: a holder always holds the file at path. The
// descriptor, or -1 with errno set (EWOULDBLOCK: another holds it).
int lock_file_at(const std::filesystem::path& path, bool wait);

// True when anything is at path; a link counts as itself, wherever it leads.
bool something_at(const std::filesystem::path& path);

// True when the open file fd is the file at path (links followed).
bool is_file_at(int fd, const std::filesystem::path& path);

// An exclusive flock() on one lock file, held until destruction. Locks are per
// open file, so two threads of one program exclude each other as two programs do.
class FileLock {
 public:
  static Result<FileLock> acquire(const std::filesystem::path& lock_path);
  // Without waiting: none when another holds it, or it cannot be opened.
  static std::optional<FileLock> try_acquire(const std::filesystem::path& lock_path);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// "<target>.json.tmp" in the target's folder: the last extension is replaced.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// "<target>.lock": the lock file guarding every replacement of target.
std::filesystem::path lock_path_for(const std::filesystem::path& target);

// Creates the parent folder, then replaces target with bytes under its lock.
// Errors: the system's text when the folder cannot be made, "could not write
// {tmp}: {}", "could not save {target}: {}". The old file stays whole on failure.
Status replace_file(const std::filesystem::path& target, std::string_view bytes);

// The same for a file at a place the user chose, such as a settings export:
// the lock file goes with the lock, so nothing of ours stays beside it.
Status replace_chosen_file(const std::filesystem::path& target, std::string_view bytes);

// The same as replace_file for a caller that already holds FileLock::acquire(lock_path_for(target)),
// such as a load-change-save sequence.
Status replace_file_while_locked(const std::filesystem::path& target, std::string_view bytes);

// The operating system's text for an errno value.
std::string system_error_text(int error_number);

}  // namespace tovra
