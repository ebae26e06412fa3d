#pragma once
// The lock of one outbox entry file, for the outbox's own sources, and the
// removal of the files beside one. Its lock
// file goes when the lock is let go while there is no entry (never written,
// or removed or moved on), still held then, so a waiter takes the lock again
// on a new file (lock_file_at).

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "common/result.hpp"
#include "store/replace_file.hpp"

namespace tovra {

class EntryLock {
 public:
  static Result<EntryLock> acquire(const std::filesystem::path& entry) {
    auto lock = FileLock::acquire(lock_path_for(entry));
    if (!lock) return std::move(lock).take_error();
    return EntryLock(entry, std::move(lock).value());
  }
  EntryLock(EntryLock&& other) noexcept : entry_(std::exchange(other.entry_, {})), lock_(std::move(other.lock_)) {}
  EntryLock& operator=(EntryLock&&) = delete;
  ~EntryLock() {
    if (!entry_.empty() && !something_at(entry_)) ::unlink(lock_path_for(entry_).c_str());
  }

 private:
  EntryLock(std::filesystem::path entry, FileLock lock) : entry_(std::move(entry)), lock_(std::move(lock)) {}
  std::filesystem::path entry_;
  FileLock lock_;
};

// Removes a file beside an entry (its claim, its temporary file), if there.
inline void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace tovra
