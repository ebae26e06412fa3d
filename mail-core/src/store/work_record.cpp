#include "store/work_record.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "common/hex.hpp"
#include "common/sha256.hpp"
#include "store/durable_file.hpp"
#include "store/fd_io.hpp"
#include "store/log.hpp"
#include "store/replace_file.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

// The record holds one item per name, each ended by a NUL (a path holds
// none): 'F' and a file, 'D' and a folder, and last "E", so a record cut off
// by a crash is known as such.
constexpr char kFileItem = 'F';
constexpr char kFolderItem = 'D';
constexpr std::string_view kEndItem("E\0", 2);
constexpr std::size_t kLibraryTemporaryLength = 6;

fs::path record_path(const fs::path& config_dir, const fs::path& key) {
  const std::string digest = sha256(key.lexically_normal().string());
  return unfinished_work_folder(config_dir) / (hex_text(std::string_view(digest).substr(0, 16)) + ".work");
}

bool is_library_temporary(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + 1 + kLibraryTemporaryLength || !name.starts_with(base) ||
      name[base.size()] != '.') {
    return false;
  }
  for (char c : name.substr(base.size() + 1)) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

std::vector<fs::path> remove_file_and_temporaries(const fs::path& path) {
  std::vector<fs::path> removed;
  if (::unlink(path.c_str()) == 0) removed.push_back(path);
  const std::string base = path.filename().string();
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::vector<fs::path> temporaries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_library_temporary(it->path().filename().string(), base)) temporaries.push_back(folder / it->path().filename());
  }
  for (const fs::path& temporary : temporaries) {
    if (::unlink(temporary.c_str()) == 0) removed.push_back(temporary);
  }
  return removed;
}

// A folder named by a record, never a link to one: what it holds goes with it.
bool remove_folder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
  return fs::remove_all(folder, ec) > 0 && !ec;
}

// A record names a job's few files and folders; anything longer is no record.
constexpr std::size_t kRecordLimit = std::size_t{1} << 20;

Result<std::string> read_record(int fd) { return read_to_end(fd, kRecordLimit, off_t{0}); }

// Removes what a whole record names; a record cut off names nothing, since
// nothing is made before its record is on disk.
std::vector<fs::path> remove_named(std::string_view record) {
  std::vector<fs::path> removed;
  if (!record.ends_with(kEndItem)) return removed;
  record.remove_suffix(kEndItem.size());
  while (!record.empty()) {
    const std::size_t end = record.find('\0');
    if (end == std::string_view::npos) break;
    const std::string_view item = record.substr(0, end);
    record.remove_prefix(end + 1);
    if (item.size() < 2) continue;
    const fs::path path(std::string(item.substr(1)));
    if (item[0] == kFileItem) {
      for (fs::path& gone : remove_file_and_temporaries(path)) removed.push_back(std::move(gone));
    } else if (item[0] == kFolderItem && remove_folder(path)) {
      removed.push_back(path);
    }
  }
  return removed;
}

// What a dead job's record names goes; fd holds the record's lock.
std::vector<fs::path> clear_dead_record(int fd) {
  auto record = read_record(fd);
  return record ? remove_named(*record) : std::vector<fs::path>{};
}

void log_removed(const fs::path& config_dir, const std::vector<fs::path>& removed) {
  if (removed.empty()) return;
  std::string line = "Removed what an interrupted job left behind:";
  for (std::size_t i = 0; i < removed.size(); ++i) line += (i == 0 ? " " : ", ") + removed[i].string();
  append_log(config_dir, line);
}

}  // namespace

fs::path unfinished_work_folder(const fs::path& config_dir) { return config_dir / kUnfinishedFolderName; }

Result<std::optional<WorkRecord>> WorkRecord::begin(const fs::path& config_dir, const fs::path& key) {
  const fs::path path = record_path(config_dir, key);
  if (auto made = create_private_folders(path.parent_path()); !made) {
    return fail_again(made, "could not record " + path.string() + ": " + made.error());
  }
  const int fd = lock_file_at(path, /*wait=*/false);
  if (fd < 0) {
    if (errno == EWOULDBLOCK) return std::optional<WorkRecord>();
    return fail("could not record " + path.string() + ": " + system_error_text(errno));
  }
  WorkRecord record(path, fd);
  log_removed(config_dir, clear_dead_record(fd));
  if (auto cleared = record.name({}, {}); !cleared) return std::move(cleared).take_error();
  return std::optional<WorkRecord>(std::move(record));
}

Status WorkRecord::name(const std::vector<fs::path>& files, const std::vector<fs::path>& folders) {
  std::string bytes;
  for (const fs::path& file : files) (bytes += kFileItem) += file.string() + '\0';
  for (const fs::path& folder : folders) (bytes += kFolderItem) += folder.string() + '\0';
  bytes += kEndItem;
  const auto failed = [&] { return fail("could not record " + path_.string() + ": " + system_error_text(errno)); };
  if (::ftruncate(fd_, 0) != 0) return failed();
  if (const int written = write_all(fd_, bytes, off_t{0}); written != 0) {
    errno = written;
    return failed();
  }
  if (::fdatasync(fd_) != 0) return failed();
  return {};
}

WorkRecord::WorkRecord(WorkRecord&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}

WorkRecord::~WorkRecord() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());  // still locked: a waiter takes the lock again on a new file
  ::close(fd_);
}

void sweep_unfinished_work(const fs::path& config_dir) {
  std::vector<fs::path> records;
  std::error_code ec;
  for (fs::directory_iterator it(unfinished_work_folder(config_dir), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".work") records.push_back(it->path());
  }
  for (const fs::path& path : records) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && is_file_at(fd, path)) {
      log_removed(config_dir, clear_dead_record(fd));
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
}

void remove_with_temporaries(const fs::path& path) { (void)remove_file_and_temporaries(path); }

}  // namespace tovra
