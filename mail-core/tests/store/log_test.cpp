/*
 * Checks where the log goes, how lines reach it and which paths are refused as a log. The calls
 * under test take the config folder and find the log through log-settings.json in it, so each test
 * puts that file in place, or removes it, before it appends, reads or clears. The first tests
 * cover the path lookup, the stored form of the setting and the written lines in a temporary
 * folder. The later ones use a fixture holding the program's own files, and compare snapshots to
 * show that a refused path left them unchanged.
 */
#include "store/log.hpp"

#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>

#include "own_files_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/watchdog.hpp"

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
  // Whatever does not yield a string with something other than blanks in it falls back to the
  // default, including JSON that is malformed or repeats the key. The lookup does not judge the
  // path itself: a relative one comes back as written, and is refused only when the log is saved,
  // read or cleared.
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
    // Clears the previous case's file, so that a case with nullptr really runs without one;
    // removing a file that does not exist is no error.
    std::filesystem::remove(config / "log-settings.json");
    if (c.settings) write_file(config / "log-settings.json", c.settings);
    EXPECT_EQ(resolve_log_path(config), std::filesystem::path(c.expected)) << c.name;
  }
  std::filesystem::remove(config / "log-settings.json");
  // The last case left a regular file under this name, which had to go before a folder could take
  // its place.
  std::filesystem::create_directories(config / "log-settings.json");
  EXPECT_EQ(resolve_log_path(config), fallback) << "a folder in its place";
}

TEST(LogSettingsFile, StoredFormIsPrettyWithOneKey) {
  EXPECT_EQ(serialize_log_settings({"/home/me/mail.log"}), "{\n  \"log_path\": \"/home/me/mail.log\"\n}");
  // No choice is stored as null, which the lookup above reads as the default.
  EXPECT_EQ(serialize_log_settings({}), "{\n  \"log_path\": null\n}");
  // The quote has to be escaped on writing and unescaped on parsing, or the path would end after
  // the a.
  EXPECT_EQ(parse_log_settings(serialize_log_settings({"a\"b"}))->log_path, "a\"b");
}

TEST(AppendLog, WritesTimeStampedLinesAndCreatesFolders) {
  TempDir dir;
  const auto config = dir / "config";
  const auto chosen = dir / "elsewhere" / "deep" / "mail.log";
  // Neither elsewhere nor deep exists yet, so the first append has to create both.
  write_file(config / "log-settings.json", R"({"colour": "blue", "log_path": ")" + chosen.string() + "\"}");

  append_log(config, "Connected: Work (imap.example.test:993)");
  // A message of two lines gets one time stamp, at its start; the second line follows bare.
  append_log_owned(config, "first\nsecond");
  const std::string text = read_file(chosen);
  static const std::regex kLines(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Connected: Work \(imap\.example\.test:993\)\n)"
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d first\nsecond\n)");
  // regex_match has to cover the whole text, so a stray or missing line fails as well as a wrong
  // one.
  EXPECT_TRUE(std::regex_match(text, kLines)) << text;
  EXPECT_FALSE(std::filesystem::exists(config / "tovra-email.log"));
}

// One instant is formatted in two zones. Berlin is still on winter time on 1 March, one hour ahead
// of UTC, so 08:05:07 becomes 09:05:07; single digits are padded with a zero. TZ belongs to the
// whole process, so it is unset at the end for the tests that follow.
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
  // With the settings file gone, the append below goes to the default log, which already has
  // content.
  write_file(config / "tovra-email.log", "old line\n");
  append_log(config, "new line");
  // Only the old part is compared, since the new line starts with the current time.
  EXPECT_TRUE(read_file(config / "tovra-email.log").starts_with("old line\n"));
}

}  // namespace
}  // namespace tovra

namespace tovra {
namespace {

namespace fs = std::filesystem;

// The log where the user chose must be a file of its own: never a pipe, a
// device, a folder or another of the program's files, whether chosen through
// the setting or written into log-settings.json by hand.
class ChosenLogTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so the path of the pipe is already set.
  ChosenLogTest() { testing::make_fifo(pipe_); }
  // Writes the file directly, without save_log_path, so that it can hold paths which that call
  // refuses.
  void set_by_hand(const fs::path& log) {
    testing::write_file(config_ / kLogSettingsFileName, serialize_log_settings(LogSettings{log.string()}));
  }
  // Members are built in the order they are declared: the home comes first because the paths
  // derive from it, and the own files need both folders.
  testing::IsolatedHome home_;
  const fs::path config_ = home_.config_dir();
  const fs::path elsewhere_ = home_.root() / "mine";
  testing::OwnFilesFixture own_{config_, elsewhere_};
  const fs::path pipe_ = home_.root() / "pipe.log";
};

TEST_F(ChosenLogTest, TheSettingRefusesWhatCannotBeTheLog) {
  const auto before = own_.snapshot();
  fs::create_directories(elsewhere_ / "folder");
  std::vector<std::pair<fs::path, std::string>> cases = {
      {pipe_, "it is not a regular file"},
      {"/dev/null", "it is not a regular file"},
      {elsewhere_ / "folder", "it is a folder"},
  };
  for (const testing::OwnFile& file : own_.hostile(elsewhere_)) {
    // The current log is left out because choosing it again is allowed, unlike the program's other
    // files.
    if (file.label != "log") cases.emplace_back(file.path, file.reason);
  }
  for (const auto& [path, reason] : cases) {
    EXPECT_EQ(save_log_path(config_, path.string()).error(), path.string() + " cannot be the log: " + reason);
  }
  // The message quotes the path without its outer blanks: saving trims what was entered, whereas a
  // path read from the settings file keeps them.
  EXPECT_EQ(save_log_path(config_, " logs/mail.log ").error(), "choose a full path for the log, not \"logs/mail.log\"");
  // Compared before the accepted choices below, since those are meant to change the setting.
  EXPECT_EQ(own_.snapshot(), before);
  // The log where it is, and a new file, are fine.
  EXPECT_TRUE(save_log_path(config_, (elsewhere_ / "logs" / "mail.log").string()));
  EXPECT_TRUE(save_log_path(config_, (elsewhere_ / "new.log").string()));
}

TEST_F(ChosenLogTest, ALogSetByHandIsReadClearedAndWrittenOnlyWhenItIsOne) {
  const fs::path settings = config_ / kLogSettingsFileName;
  // Each case overwrites the settings, so they are put back before the final snapshot; any
  // difference left then comes from the log calls.
  const std::string kept_settings = testing::read_file(settings);
  const auto before = own_.snapshot();
  fs::create_directories(elsewhere_ / "folder");
  const fs::path accounts = config_ / "accounts.json";
  const fs::path link = elsewhere_ / "link.log";
  // The expected error names the link but gives the reason for its target, so the check has to
  // follow links.
  fs::create_symlink(accounts, link);
  struct Case {
    fs::path log;
    // For a pipe, device or folder the two errors differ, as one says read and the other write;
    // for an own file or a relative path they are the same.
    std::string read_error, clear_error;
  };
  const auto not_log = [](const fs::path& p, const std::string& why) { return p.string() + " cannot be the log: " + why; };
  const std::vector<Case> cases = {
      {pipe_, "could not read " + pipe_.string() + ": it is not a regular file",
       "could not write " + pipe_.string() + ": it is not a regular file"},
      {"/dev/zero", "could not read /dev/zero: it is not a regular file",
       "could not write /dev/zero: it is not a regular file"},
      {elsewhere_ / "folder", "could not read " + (elsewhere_ / "folder").string() + ": it is a folder",
       "could not write " + (elsewhere_ / "folder").string() + ": it is a folder"},
      {accounts, not_log(accounts, "it is Tovra Email's accounts file"),
       not_log(accounts, "it is Tovra Email's accounts file")},
      {link, not_log(link, "it is Tovra Email's accounts file"), not_log(link, "it is Tovra Email's accounts file")},
      {"relative.log", "choose a full path for the log, not \"relative.log\"",
       "choose a full path for the log, not \"relative.log\""},
  };
  for (const Case& c : cases) {
    set_by_hand(c.log);
    // Opening a pipe with nobody at the other end can block, and /dev/zero has no end, so a
    // missing check would hang the test; the limit turns that into a failure.
    const bool finished = testing::finishes_within(
        std::chrono::seconds(10),
        [&] {
          EXPECT_EQ(read_log_text(config_).error(), c.read_error);
          EXPECT_EQ(clear_log_file(config_).error(), c.clear_error);
          EXPECT_EQ(log_file_to_open(config_).ok(), false) << c.log;
          // This call reports nothing, so its effect is checked after the loop: the pipe is still
          // a pipe, the folder is empty and the own files are unchanged.
          append_log(config_, "never lands");
        },
        {pipe_});
    EXPECT_TRUE(finished) << c.log << " waited";
  }
  EXPECT_TRUE(fs::is_fifo(pipe_));
  EXPECT_TRUE(fs::is_empty(elsewhere_ / "folder"));
  // A relative log would have been created in the working directory, outside the test's home.
  EXPECT_FALSE(fs::exists("relative.log"));
  testing::write_file(settings, kept_settings);
  EXPECT_EQ(own_.snapshot(), before);
}

}  // namespace
}  // namespace tovra
