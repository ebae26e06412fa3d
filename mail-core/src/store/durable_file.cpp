/*
 * Replaces files through a temporary sibling and makes and flushes folders. write_file_replacing
 * opens the target's folder and hands the descriptor to replace_in_folder, which writes the
 * sibling, flushes it through write_all_synced_and_close and only then renames it over the target.
 * Renaming before the flush could leave the final name on incomplete data after a crash.
 */
#include "store/durable_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "store/fd_io.hpp"
#include "store/replace_file.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

// "<name>.part-<pid>-<n>": unique among writers of this program and others.
std::string sibling_for(const std::string& name) {
  // Atomic, so two threads never draw the same number, while the pid separates processes: in
  // process 812 the first two calls for "a.json" give "a.json.part-812-0" and "a.json.part-812-1".
  static std::atomic<unsigned> counter{0};
  return name + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

int write_all_synced_and_close(int fd, std::string_view bytes) {
  if (const int failed = write_all(fd, bytes); failed != 0) {
    ::close(fd);
    return failed;
  }
  if (::fsync(fd) != 0) {
    // Saved first because close may overwrite errno.
    int saved = errno;
    ::close(fd);
    return saved;
  }
  // Some file systems report a failed write only at close, so its result counts too.
  return ::close(fd) == 0 ? 0 : errno;
}

Status create_parent_folders(const fs::path& target) {
  fs::path parent = target.parent_path();
  // A bare file name has no parent path; it lies in the current directory, which needs no making.
  if (parent.empty()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(system_error_text(ec.value()));
  return {};
}

Status create_private_folders(const fs::path& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  const auto status = fs::status(folder, ec);
  if (fs::is_directory(status)) return {};
  if (fs::exists(status)) return fail(system_error_text(ENOTDIR));
  // Ancestors come first, since mkdir makes one level only. For a/b/c where just a exists, the
  // calls climb to a, then make b and finally c.
  if (auto made = create_private_folders(folder.parent_path()); !made) return made;
  if (::mkdir(folder.c_str(), 0700) != 0) {
    const int saved = errno;
    // Another program may have made it in the meantime.
    if (saved == EEXIST && fs::is_directory(folder, ec)) return {};
    return fail(system_error_text(saved));
  }
  // mkdir's mode passes through the umask, which may take more away.
  ::chmod(folder.c_str(), 0700);
  return {};
}

Status sync_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(system_error_text(errno));
  int result = ::fsync(fd);
  int saved = errno;
  ::close(fd);
  if (result != 0) return fail(system_error_text(saved));
  return {};
}

int open_folder(const fs::path& folder) {
  // The parent path of a bare file name is empty, which open would reject, so "." stands for the
  // current directory.
  return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

Status sync_folder(const fs::path& folder) {
  int fd = open_folder(folder);
  if (fd < 0) return fail(system_error_text(errno));
  int result = ::fsync(fd);
  int saved = errno;
  ::close(fd);
  if (result != 0) return fail(system_error_text(saved));
  return {};
}

Status replace_in_folder(int folder_fd, const std::string& name, const fs::path& shown, std::string_view bytes) {
  auto failed = [&](int error_number) {
    return fail("could not write " + shown.string() + ": " + system_error_text(error_number));
  };
  const std::string sibling = sibling_for(name);
  // 0666 before the umask: the same permissions a plain new file gets.
  int fd = ::openat(folder_fd, sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return failed(errno);
  if (int error_number = write_all_synced_and_close(fd, bytes); error_number != 0) {
    ::unlinkat(folder_fd, sibling.c_str(), 0);
    return failed(error_number);
  }
  // Both names are resolved against the same open folder, so the rename stays in one file system
  // and swaps the file in one step: a reader opens either the old file or the new one.
  if (::renameat(folder_fd, sibling.c_str(), folder_fd, name.c_str()) != 0) {
    int saved = errno;
    ::unlinkat(folder_fd, sibling.c_str(), 0);
    return failed(saved);
  }
  ::fsync(folder_fd);
  return {};
}

Status write_file_replacing(const fs::path& path, std::string_view bytes) {
  const int folder = open_folder(path.parent_path());
  if (folder < 0) return fail("could not write " + path.string() + ": " + system_error_text(errno));
  Status written = replace_in_folder(folder, path.filename().string(), path, bytes);
  ::close(folder);
  return written;
}

}  // namespace tovra
