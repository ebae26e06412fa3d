#pragma once
// Opening a file at a path someone chose (the user, a setting, a command
// line) so that nothing at that path can stall the program: a named pipe
// would block the open until another process opens it, a device or a folder
// would read for ever or not at all. The file is opened without blocking, and
// the same descriptor is judged and kept, so nothing can be swapped in
// between the look and the use.

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra {

// An open descriptor of a regular file, closed when the object goes.
class RegularFile {
 public:
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  // What fstat said when the file was opened.
  const struct stat& info() const { return info_; }
  // Hands the descriptor over; the caller closes it.
  int release();

 private:
  friend Result<std::optional<RegularFile>> open_regular_file(const std::filesystem::path&, int, mode_t);
  RegularFile(int fd, const struct stat& info) : fd_(fd), info_(info) {}
  int fd_ = -1;
  struct stat info_ {};
};

// Opens path with flags (O_RDONLY, O_WRONLY | O_APPEND, O_CREAT …; mode for a
// file it creates) and keeps it only when it is a regular file. O_NONBLOCK,
// O_NOCTTY and O_CLOEXEC are added for the open; O_NONBLOCK is cleared again
// before the file is handed back. None when nothing is at path (and flags do
// not create it). The error is the reason alone: "it is a folder", "it is
// not a regular file", or the system's text.
Result<std::optional<RegularFile>> open_regular_file(const std::filesystem::path& path, int flags,
                                                     mode_t mode = 0600);

// The same when a missing file is a failure like any other: its reason is
// the system's "No such file or directory".
Result<RegularFile> open_existing_regular_file(const std::filesystem::path& path, int flags);

// Everything from the file's current position to its end. The error is the
// system's text, or "it holds more than {most} bytes" for a file that does.
Result<std::string> read_rest(const RegularFile& file,
                              std::size_t most = std::numeric_limits<std::size_t>::max());

// The whole file at path read through open_regular_file; none when it does
// not exist. Error: "could not read {path}: {reason}".
Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path);

// The same when a missing file is an error.
Result<std::string> read_existing_regular_file(const std::filesystem::path& path);

// Why what fstat or stat said is no regular file: "it is a folder", "it is
// not a regular file"; none when it is one.
std::optional<std::string> not_a_regular_file(const struct stat& info);

// The same for whatever is at path now, looked at without opening it; none
// also when nothing is there.
std::optional<std::string> not_a_regular_file(const std::filesystem::path& path);

// Refuses a path that is not absolute: a relative one would mean whatever
// folder the program happened to start in. Error: "choose a full path for
// {what}, not \"{path}\"".
Status require_full_path(const std::filesystem::path& path, std::string_view what);

}  // namespace tovra
