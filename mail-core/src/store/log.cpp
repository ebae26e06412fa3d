#include "store/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "common/json_fields.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "store/durable_file.hpp"
#include "store/fd_io.hpp"
#include "store/own_files.hpp"
#include "store/regular_file.hpp"
#include "store/replace_file.hpp"
#include "store/store_io.hpp"

namespace tovra::json {
// A null log_path is the same as none.
template <> struct Fields<LogSettings> {
  static constexpr auto fields = std::tuple{field("log_path", &LogSettings::log_path)};
};
}  // namespace tovra::json

namespace tovra {
namespace fs = std::filesystem;

std::optional<LogSettings> parse_log_settings(std::string_view text) {
  auto settings = json::read_document<LogSettings>(
      text, [](const json::Value& root) { return json::read_record<LogSettings>(json::ObjectReader(root, "")); });
  if (!settings) return std::nullopt;
  return std::move(settings).value();
}

std::string serialize_log_settings(const LogSettings& settings) { return json::pretty(json::write_record(settings)); }

fs::path resolve_log_path(const fs::path& config_dir) {
  auto bytes = read_regular_file(config_dir / kLogSettingsFileName);
  if (bytes && bytes->has_value()) {
    auto settings = parse_log_settings(**bytes);
    if (settings && settings->log_path && !trim(*settings->log_path).empty()) return fs::path(*settings->log_path);
  }
  return config_dir / kLogFileName;
}

namespace {

// The log in use, and for a place the user chose, the program's other files
// that it must not be: a log set to accounts.json would append to it, and
// emptying it would wipe every account.
struct LogTarget {
  fs::path path;
  std::optional<OwnFiles> others;
};

Error not_the_log(const fs::path& path, const std::string& reason) {
  return fail(path.string() + " cannot be the log: " + reason);
}

Result<LogTarget> log_target(const fs::path& config_dir) {
  LogTarget target{resolve_log_path(config_dir), std::nullopt};
  if (target.path == config_dir / kLogFileName) return target;
  if (auto full = require_full_path(target.path, "the log"); !full) return std::move(full).take_error();
  target.others = OwnFiles::of(config_dir, OwnFilesExcept{.log = true});
  if (auto own = target.others->claim(target.path)) return not_the_log(target.path, *own);
  return target;
}

// Opens the log to write with flags, its folders made as far as they can be.
// The open file is judged again, for a link made after the look by path.
Result<RegularFile> open_log_to_write(const LogTarget& target, int flags) {
  if (target.path.has_parent_path()) (void)create_private_folders(target.path.parent_path());
  auto opened = open_regular_file(target.path, O_WRONLY | O_CREAT | flags);
  if (!opened) return std::move(opened).take_error();
  RegularFile file = std::move(**opened);
  if (target.others) {
    if (auto own = target.others->claim(file.info())) return fail(*own);
  }
  return file;
}

}  // namespace

std::string log_time_stamp(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buffer, n);
}

void append_log(const fs::path& config_dir, std::string_view text) {
  auto target = log_target(config_dir);
  if (!target) return;
  auto file = open_log_to_write(*target, O_APPEND);
  if (!file) return;
  std::string line = log_time_stamp(static_cast<std::int64_t>(std::time(nullptr)));
  line += ' ';
  line += text;
  line += '\n';
  // One write call for a whole line (an appending write of a small line is
  // not split), so lines of the two programs never interleave mid-line.
  (void)write_all(file->fd(), line);
}

namespace {

// Creates or truncates path in place.
Status write_in_place(const fs::path& path, std::string_view bytes) {
  auto opened = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!opened) return std::move(opened).take_error();
  const int fd = (*opened)->release();
  if (const int failed = write_all(fd, bytes); failed != 0) {
    ::close(fd);
    return fail(system_error_text(failed));
  }
  if (::close(fd) != 0) return fail(system_error_text(errno));
  return {};
}

}  // namespace

Status save_log_path(const fs::path& config_dir, std::string_view path) {
  const std::string_view trimmed = trim(path);
  LogSettings settings;
  if (!trimmed.empty()) {
    const fs::path chosen(trimmed);
    if (auto full = require_full_path(chosen, "the log"); !full) return full;
    if (auto unfit = not_a_regular_file(chosen)) return not_the_log(chosen, *unfit);
    if (auto own = OwnFiles::of(config_dir, OwnFilesExcept{.log = true}).claim(chosen)) {
      return not_the_log(chosen, *own);
    }
    settings.log_path = std::string(trimmed);
  }
  if (auto made = create_folder(config_dir); !made) return made;
  return write_in_place(config_dir / kLogSettingsFileName, serialize_log_settings(settings));
}

Result<std::string> read_log_text(const fs::path& config_dir) {
  auto target = log_target(config_dir);
  if (!target) return std::move(target).take_error();
  const fs::path& path = target->path;
  auto bytes = read_regular_file(path);
  if (!bytes) return std::move(bytes).take_error();
  if (!bytes->has_value()) return std::string();
  if (auto utf8 = check_utf8(**bytes); !utf8) return fail_again(utf8, "could not read " + path.string() + ": " + utf8.error());
  return std::move(**bytes);
}

Status clear_log_file(const fs::path& config_dir) {
  auto target = log_target(config_dir);
  if (!target) return std::move(target).take_error();
  auto file = open_log_to_write(*target, 0);
  // Emptied through the descriptor that was judged, never by a new open.
  if (file && ::ftruncate(file->fd(), 0) != 0) file = fail(system_error_text(errno));
  if (!file) return fail_again(file, "could not write " + target->path.string() + ": " + file.error());
  return {};
}

Result<fs::path> log_file_to_open(const fs::path& config_dir) {
  auto target = log_target(config_dir);
  if (!target) return std::move(target).take_error();
  // Made only when nothing is there, and never through a link; a failure is
  // left for the opener to report.
  const int fd = ::open(target->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  if (auto unfit = not_a_regular_file(target->path)) return not_the_log(target->path, *unfit);
  return target->path;
}

void append_log_owned(const fs::path& config_dir, std::string text) { append_log(config_dir, text); }

}  // namespace tovra
