#include "store/log.hpp"

#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(LogPath, ResolvesTheStoredChoiceOrTheDefault) {
  TempDir dir;
  const auto config = dir / "config";
  const auto fallback = config / "tovra-email.log";
  struct Case {
    const char* name;
    const char* settings;  // nullptr: no log-settings.json
    std::string expected;
  };
  const Case cases[] = {
      {"no settings file", nullptr, fallback},
      {"log_path missing", R"({})", fallback},
      {"log_path null", R"({"log_path": null})", fallback},
      {"log_path blank", R"({"log_path": "  \t "})", fallback},
      {"log_path a number", R"({"log_path": 5})", fallback},
      {"not JSON", "log_path = /tmp/x", fallback},
      {"repeated key", R"({"log_path": "/a.log", "log_path": "/b.log"})", fallback},
      {"text after the object", R"({"log_path": "/a.log"} x)", fallback},
      {"chosen path kept untrimmed", R"({"log_path": " /var/tmp/mail.log"})", " /var/tmp/mail.log"},
      {"unknown keys skipped", R"({"other": [1, {"a": null}], "log_path": "/logs/mail.log"})", "/logs/mail.log"},
      {"relative path", R"({"log_path": "logs/mail.log"})", "logs/mail.log"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(config / "log-settings.json");
    if (c.settings) write_file(config / "log-settings.json", c.settings);
    EXPECT_EQ(resolve_log_path(config), std::filesystem::path(c.expected)) << c.name;
  }
  std::filesystem::remove(config / "log-settings.json");
  std::filesystem::create_directories(config / "log-settings.json");
  EXPECT_EQ(resolve_log_path(config), fallback) << "a folder in its place";
}

TEST(LogSettingsFile, StoredFormIsPrettyWithOneKey) {
  EXPECT_EQ(serialize_log_settings({"/home/me/mail.log"}), "{\n  \"log_path\": \"/home/me/mail.log\"\n}");
  EXPECT_EQ(serialize_log_settings({}), "{\n  \"log_path\": null\n}");
  EXPECT_EQ(parse_log_settings(serialize_log_settings({"a\"b"}))->log_path, "a\"b");
}

TEST(AppendLog, WritesTimeStampedLinesAndCreatesFolders) {
  TempDir dir;
  const auto config = dir / "config";
  const auto chosen = dir / "elsewhere" / "deep" / "mail.log";
  write_file(config / "log-settings.json", R"({"colour": "blue", "log_path": ")" + chosen.string() + "\"}");

  append_log(config, "Connected: Work (imap.example.test:993)");
  append_log_owned(config, "first\nsecond");
  const std::string text = read_file(chosen);
  static const std::regex kLines(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Connected: Work \(imap\.example\.test:993\)\n)"
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d first\nsecond\n)");
  EXPECT_TRUE(std::regex_match(text, kLines)) << text;
  EXPECT_FALSE(std::filesystem::exists(config / "tovra-email.log"));
}

TEST(AppendLog, LocalTimeStamp) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  EXPECT_EQ(log_time_stamp(1772352307), "2026-03-01 09:05:07");  // 08:05:07 UTC
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(log_time_stamp(1772352307), "2026-03-01 08:05:07");
  ::unsetenv("TZ");
  ::tzset();
}

TEST(AppendLog, AnUnwritableLogLosesTheLineQuietly) {
  // A path below a regular file fails for every user, root included.
  TempDir dir;
  const auto config = dir / "config";
  write_file(dir / "a-file", "x");
  write_file(config / "log-settings.json", R"({"log_path": ")" + (dir / "a-file" / "mail.log").string() + "\"}");
  append_log(config, "lost");  // must neither throw nor crash
  EXPECT_EQ(read_file(dir / "a-file"), "x");

  // Appending never truncates what is there.
  std::filesystem::remove(config / "log-settings.json");
  write_file(config / "tovra-email.log", "old line\n");
  append_log(config, "new line");
  EXPECT_TRUE(read_file(config / "tovra-email.log").starts_with("old line\n"));
}

}  // namespace
}  // namespace tovra
