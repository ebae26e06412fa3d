#include "store/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "common/json.hpp"
#include "common/text.hpp"
#include "store/durable_file.hpp"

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

void append_log_owned(const fs::path& config_dir, std::string text) { append_log(config_dir, text); }

}  // namespace tovra
