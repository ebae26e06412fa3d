/*
 * Keeps the bytes of files already read in one map shared by all threads, keyed by the path as
 * given, and hands out copies while stat() reports the same Identity. read_remembered_file takes
 * the identity before and after a real read and stores the bytes only when the two match. The
 * on/off flag is atomic and checked without the lock; the map is touched only under the lock,
 * which is not held during stat() or the read itself.
 */
#include "store/remembered_files.hpp"

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>

#include "store/store_io.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const Identity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

std::optional<Identity> identity_of(const fs::path& path) {
  struct stat info {};
  // stat() follows links. A missing path, a folder or a device gives none, so its read goes to the
  // disk every time and nothing is kept.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return Identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

struct Remembered {
  std::optional<Identity> identity;  // none: the bytes were not kept
  std::string bytes;
};

std::atomic<bool> remembering{false};
std::mutex lock;
std::map<fs::path, Remembered> files;

}  // namespace

void remember_file_reads(bool on) {
  remembering = on;
  if (!on) {
    std::lock_guard guard(lock);
    files.clear();
  }
}

Result<std::optional<std::string>> read_remembered_file(const fs::path& path) {
  if (!remembering) return read_regular_file(path);
  const std::optional<Identity> before = identity_of(path);
  if (before) {
    std::lock_guard guard(lock);
    auto found = files.find(path);
    if (found != files.end() && found->second.identity == before) return std::optional<std::string>(found->second.bytes);
  }
  auto read = read_regular_file(path);
  // Kept only when the file was the same before and after the read, so bytes
  // are never filed under an identity they do not belong to.
  if (!read || !read->has_value() || !before || identity_of(path) != before) return read;
  std::lock_guard guard(lock);
  // Makes the entry or overwrites the one with an outdated identity, so a path has at most one.
  Remembered& entry = files[path];
  entry.identity = before;
  entry.bytes = **read;
  return read;
}

}  // namespace tovra
