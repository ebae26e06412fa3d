/*
 * Opens files without getting stuck on pipes, devices or folders, and reads them whole. Everything
 * that reads by path passes through open_regular_file, which opens without blocking, checks the
 * descriptor with fstat and only then restores normal blocking. The functions around it differ in
 * how they treat a missing file (an empty optional or a not_found error) and in whether the
 * message names the path. RegularFile owns the descriptor throughout, with -1 meaning it holds
 * none.
 */
#include "store/regular_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "store/fd_io.hpp"
#include "store/replace_file.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

std::string open_failure_reason(int error_number) {
  switch (error_number) {
    // Comes from opening a folder for writing. Opening one for reading succeeds, and the fstat
    // check catches it later with the same wording.
    case EISDIR:
      return "it is a folder";
    // A pipe without a reader opened for writing without blocking, or a
    // device without its driver: either way no regular file.
    case ENXIO:
    case ENODEV:
      return "it is not a regular file";
    default:
      return system_error_text(error_number);
  }
}

// A permission the file's owner has to grant is no fault of the file.
FailureKind open_failure_kind(int error_number) {
  return error_number == EACCES || error_number == EPERM ? FailureKind::refused : FailureKind::other;
}

}  // namespace

// Leaving -1 behind keeps the moved-from object from closing a descriptor it no longer owns.
RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), info_(other.info_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  // Without this test, a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    info_ = other.info_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

int RegularFile::release() { return std::exchange(fd_, -1); }

Result<std::optional<RegularFile>> open_regular_file(const fs::path& path, int flags, mode_t mode) {
  int fd = -1;
  // A signal can interrupt the open before it finishes; that is no failure, so it is tried again.
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // With O_CREAT, ENOENT means a folder on the way is missing, so it is reported as an error.
    if (errno == ENOENT && (flags & O_CREAT) == 0) return std::optional<RegularFile>();
    // Saved at once, since later calls may overwrite errno.
    const int error_number = errno;
    return fail(open_failure_kind(error_number), open_failure_reason(error_number));
  }
  // Takes ownership before the checks, so each early return below closes the descriptor.
  RegularFile file(fd, {});
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(system_error_text(errno));
  if (auto unfit = not_a_regular_file(info)) return fail(*unfit);
  // Reads and writes of a regular file wait as usual from here on.
  const int status = ::fcntl(fd, F_GETFL);
  // Removes only O_NONBLOCK and writes the other status flags, such as O_APPEND, back unchanged.
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return fail(system_error_text(errno));
  file.info_ = info;
  return std::optional<RegularFile>(std::move(file));
}

Result<RegularFile> open_existing_regular_file(const fs::path& path, int flags) {
  auto opened = open_regular_file(path, flags);
  if (!opened) return std::move(opened).take_error();
  if (!opened->has_value()) return fail(FailureKind::not_found, system_error_text(ENOENT));
  return std::move(**opened);
}

Result<std::string> read_rest(const RegularFile& file, std::size_t most) { return read_to_end(file.fd(), most); }

Result<std::optional<std::string>> read_regular_file(const fs::path& path) {
  // Puts the path in front of the reason but keeps its kind, so callers can still tell a refusal
  // from other failures.
  auto failed = [&](const Error& reason) {
    return fail(reason.kind, "could not read " + path.string() + ": " + reason.message);
  };
  auto opened = open_regular_file(path, O_RDONLY);
  if (!opened) return failed(opened.failure());
  if (!opened->has_value()) return std::optional<std::string>();
  auto bytes = read_rest(**opened);
  if (!bytes) return failed(bytes.failure());
  return std::optional<std::string>(std::move(bytes).value());
}

Result<std::string> read_existing_regular_file(const fs::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::move(bytes).take_error();
  if (!bytes->has_value()) {
    return fail(FailureKind::not_found, "could not read " + path.string() + ": " + system_error_text(ENOENT));
  }
  return std::move(**bytes);
}

std::optional<std::string> not_a_regular_file(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return std::nullopt;
  return std::string(S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file");
}

std::optional<std::string> not_a_regular_file(const fs::path& path) {
  struct stat info {};
  // A stat that fails for whatever cause gives none, so none doesn't prove that a file is there.
  // Links are followed, so the target is what gets judged.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return not_a_regular_file(info);
}

Status require_full_path(const fs::path& path, std::string_view what) {
  if (path.is_absolute()) return {};
  return fail("choose a full path for " + std::string(what) + ", not \"" + path.string() + "\"");
}

}  // namespace tovra
