#include "store/replace_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "store/durable_file.hpp"

namespace tovra {
namespace fs = std::filesystem;

std::string system_error_text(int error_number) {
  return std::generic_category().message(error_number);
}

bool something_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool is_file_at(int fd, const fs::path& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

int lock_file_at(const fs::path& path, bool wait) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    while (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return -1;
    }
    if (is_file_at(fd, path)) return fd;
    ::close(fd);  // removed by its last holder: lock the file that bears the name now
  }
}

Result<FileLock> FileLock::acquire(const fs::path& lock_path) {
  const int fd = lock_file_at(lock_path, /*wait=*/true);
  if (fd < 0) return fail("could not lock " + lock_path.string() + ": " + system_error_text(errno));
  return FileLock(fd);
}

std::optional<FileLock> FileLock::try_acquire(const fs::path& lock_path) {
  const int fd = lock_file_at(lock_path, /*wait=*/false);
  if (fd < 0) return std::nullopt;
  return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

fs::path temporary_path_for(const fs::path& target) {
  fs::path tmp = target;
  tmp.replace_extension("json.tmp");
  return tmp;
}

fs::path lock_path_for(const fs::path& target) {
  fs::path lock = target;
  lock += ".lock";
  return lock;
}

namespace {

Status write_synced(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A temporary file left by an earlier failure keeps its old mode otherwise.
  if (fd >= 0) ::fchmod(fd, 0600);
  // The rename that follows is only as good as the data under it: flush first.
  int error_number = fd < 0 ? errno : write_all_synced_and_close(fd, bytes);
  if (error_number != 0) {
    // A full disk leaves an empty or cut-off file: nothing worth keeping.
    if (fd >= 0) ::unlink(path.c_str());
    return fail("could not write " + path.string() + ": " + system_error_text(error_number));
  }
  return {};
}

}  // namespace

Status replace_file_while_locked(const fs::path& target, std::string_view bytes) {
  if (auto made = create_private_folders(target.parent_path()); !made) return made;
  const fs::path tmp = temporary_path_for(target);
  if (auto written = write_synced(tmp, bytes); !written) return written;
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    return fail("could not save " + target.string() + ": " + system_error_text(errno));
  }
  if (Status flushed = sync_folder(target.parent_path()); !flushed) {
    return fail("could not save " + target.string() + ": " + flushed.error());
  }
  return {};
}

Status replace_file(const fs::path& target, std::string_view bytes) {
  if (auto made = create_private_folders(target.parent_path()); !made) return made;
  auto lock = FileLock::acquire(lock_path_for(target));
  if (!lock) return std::move(lock).take_error();
  return replace_file_while_locked(target, bytes);
}

Status replace_chosen_file(const fs::path& target, std::string_view bytes) {
  if (auto made = create_private_folders(target.parent_path()); !made) return made;
  const fs::path lock_path = lock_path_for(target);
  const bool lock_was_there = something_at(lock_path);
  auto lock = FileLock::acquire(lock_path);
  if (!lock) return std::move(lock).take_error();
  Status replaced = replace_file_while_locked(target, bytes);
  // Removed while still held: a waiter takes the lock again on a new file
  // (lock_file_at). A file of that name that was there before is not ours.
  if (!lock_was_there) ::unlink(lock_path.c_str());
  return replaced;
}

}  // namespace tovra
