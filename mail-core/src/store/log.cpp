#include "store/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common/json.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "store/durable_file.hpp"
#include "store/replace_file.hpp"
#include "store/store_io.hpp"

namespace tovra {
namespace fs = std::filesystem;

std::optional<LogSettings> parse_log_settings(std::string_view text) {
  auto settings = json::read_document<LogSettings>(text, [](const json::Value& root) {
    json::ObjectReader reader(root, "");
    LogSettings out;
    if (const json::Value* value = reader.find("log_path"); value && !value->is_null()) {
      out.log_path = json::read_text(*value, "log_path");
    }
    return out;
  });
  if (!settings) return std::nullopt;
  return std::move(settings).value();
}

std::string serialize_log_settings(const LogSettings& settings) {
  json::Value value = settings.log_path ? json::Value(*settings.log_path) : json::Value(nullptr);
  return "{\n  \"log_path\": " + json::compact(value) + "\n}";
}

fs::path resolve_log_path(const fs::path& config_dir) {
  std::ifstream in(config_dir / kLogSettingsFileName, std::ios::binary);
  if (in) {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.good() || in.eof()) {
      auto settings = parse_log_settings(buffer.str());
      if (settings && settings->log_path && !trim(*settings->log_path).empty()) {
        return fs::path(*settings->log_path);
      }
    }
  }
  return config_dir / kLogFileName;
}

std::string log_time_stamp(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buffer, n);
}

void append_log(const fs::path& config_dir, std::string_view text) {
  const fs::path path = resolve_log_path(config_dir);
  if (path.has_parent_path()) (void)create_private_folders(path.parent_path());
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = log_time_stamp(static_cast<std::int64_t>(std::time(nullptr)));
  line += ' ';
  line += text;
  line += '\n';
  // One write call, so lines of the two programs never interleave mid-line.
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

namespace {

// Creates or truncates path in place.
Status write_in_place(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(system_error_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = errno;
      ::close(fd);
      return fail(system_error_text(saved));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(system_error_text(errno));
  return {};
}

}  // namespace

Status save_log_path(const fs::path& config_dir, std::string_view path) {
  const std::string_view trimmed = trim(path);
  LogSettings settings;
  if (!trimmed.empty()) settings.log_path = std::string(trimmed);
  if (auto made = create_folder(config_dir); !made) return made;
  return write_in_place(config_dir / kLogSettingsFileName, serialize_log_settings(settings));
}

Result<std::string> read_log_text(const fs::path& config_dir) {
  const fs::path path = resolve_log_path(config_dir);
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::move(bytes).take_error();
  if (!bytes->has_value()) return std::string();
  if (auto utf8 = check_utf8(**bytes); !utf8) return fail("could not read " + path.string() + ": " + utf8.error());
  return std::move(**bytes);
}

Status clear_log_file(const fs::path& config_dir) {
  const fs::path path = resolve_log_path(config_dir);
  if (path.has_parent_path()) (void)create_private_folders(path.parent_path());
  return write_in_place(path, "");
}

void append_log_owned(const fs::path& config_dir, std::string text) { append_log(config_dir, text); }

}  // namespace tovra
