/*
 * Checks how a build gets its date, how that date is written to and read back from the build-info
 * line, and which file keys the asset table accepts. The plain tests call the functions directly
 * with a fixed clock, so they give the same result on any day. The Generator tests run the real
 * executable through a shell in a temporary folder and judge it by exit status, standard error and
 * the files it leaves.
 */
#include "assets/build_date.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "dist_files.hpp"
#include "generator/asset_table_writer.hpp"

namespace tovra::desktop {
namespace {

constexpr std::int64_t kNow = 1786233600 + 86399;  // 2026-08-09, one second before midnight

TEST(BuildDate, FromSourceDateEpochOrNow) {
  // Unset and empty both fall back to kNow. 1786233600 is midnight exactly, so one second less
  // gives the day before. 951782400 falls on a leap day, and 253402207200 is 26 hours short of the
  // year 10000, hence 30 December.
  const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
      {std::nullopt, "2026-08-09"},
      {"", "2026-08-09"},
      {"0", "1970-01-01"},
      {"1786233600", "2026-08-09"},
      {"1786233599", "2026-08-08"},
      {"951782400", "2000-02-29"},
      {"253402207200", "9999-12-30"},
  };
  for (const auto& [epoch, date] : cases) {
    auto built = build_date(epoch, kNow);
    // The assertion comes first because a failed result has no date to compare.
    ASSERT_TRUE(built.ok()) << epoch.value_or("(unset)") << ": " << built.error();
    EXPECT_EQ(*built, date) << epoch.value_or("(unset)");
  }
}

TEST(BuildDate, SourceDateEpochThatIsNotSecondsIsRefused) {
  // Covers a sign, trailing and leading characters, an exponent, a hex prefix, a word and a number
  // too large for 64 bits. The last value is the first second of the year 10000, whose date would
  // need a five-digit year.
  for (std::string_view epoch : {"-1", "12x", " 12", "1e9", "0x10", "today", "99999999999999999999", "253402300800"}) {
    auto built = build_date(epoch, kNow);
    ASSERT_FALSE(built.ok()) << epoch;
    EXPECT_EQ(built.error(), "SOURCE_DATE_EPOCH must be whole seconds since 1970, not \"" + std::string(epoch) + "\".");
  }
}

TEST(BuildDate, BuildInfoLineAndItsDateReadBack) {
  const auto line = build_info_script("0.1.0", "2026-08-09");
  EXPECT_EQ(line, "window.__BUILD__ = {\"version\":\"0.1.0\",\"date\":\"2026-08-09\"};\n");
  auto date = date_of_build_info(line, "0.1.0");
  ASSERT_TRUE(date.ok()) << date.error();
  EXPECT_EQ(*date, "2026-08-09");
  // Each variant breaks one thing: the final newline is gone, the version differs, the date lacks
  // its zero padding, or the fields are absent.
  for (const std::string& other : {line.substr(0, line.size() - 1), build_info_script("0.2.0", "2026-08-09"),
                                  build_info_script("0.1.0", "2026-8-9"), std::string("window.__BUILD__ = {};\n")}) {
    auto wrong = date_of_build_info(other, "0.1.0");
    ASSERT_FALSE(wrong.ok()) << other;
    EXPECT_EQ(wrong.error(), "build-info.js is not what the build writes for version 0.1.0.");
  }
}

// The build step itself, as CMake runs it.
class Generator : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("desktop-assets-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The exit status, and standard error in `error`.
  int run(const std::string& environment, const std::string& arguments, std::string& error) {
    const auto err = dir_ / "stderr";
    // The assignment in front of the command sets the variable for that one run. Standard error
    // goes to a file because std::system hands back only a status, and each run overwrites the
    // file, so `error` holds the latest message alone.
    const std::string command =
        environment + " '" + TOVRA_ASSETS_GEN + "' " + arguments + " 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    error = testing::read_bytes(err);
    // -1 stands for a shell that did not exit normally and cannot be confused with the statuses 0
    // and 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path dir_;
};

TEST_F(Generator, BuildInfoTakesItsDateFromSourceDateEpoch) {
  const auto out = dir_ / "build-info.js";
  std::string error;
  ASSERT_EQ(run("SOURCE_DATE_EPOCH=1786233600", "build-info '" + out.string() + "' 0.1.0", error), 0) << error;
  EXPECT_EQ(testing::read_bytes(out), "window.__BUILD__ = {\"version\":\"0.1.0\",\"date\":\"2026-08-09\"};\n");

  // Unchanged text leaves the file alone, so nothing built from it is rebuilt.
  const auto written = std::filesystem::last_write_time(out);
  // Moving the time back an hour makes a rewrite visible even if both runs fall within one tick of
  // the file clock.
  std::filesystem::last_write_time(out, written - std::chrono::hours(1));
  ASSERT_EQ(run("SOURCE_DATE_EPOCH=1786233600", "build-info '" + out.string() + "' 0.1.0", error), 0) << error;
  EXPECT_EQ(std::filesystem::last_write_time(out), written - std::chrono::hours(1));

  ASSERT_EQ(run("SOURCE_DATE_EPOCH=yesterday", "build-info '" + out.string() + "' 0.1.0", error), 1);
  EXPECT_EQ(error, "desktop-assets-gen: SOURCE_DATE_EPOCH must be whole seconds since 1970, not \"yesterday\".\n");
  // A refused run must leave the earlier file as it was.
  EXPECT_EQ(testing::read_bytes(out), "window.__BUILD__ = {\"version\":\"0.1.0\",\"date\":\"2026-08-09\"};\n");
}

TEST_F(Generator, TableRefusesAPageThePolicyWouldBreak) {
  const auto info = dir_ / "build-info.js";
  const auto page = dir_ / "page.html";
  const auto table = dir_ / "table.cpp";
  std::string error;
  // The table command takes a build-info file as input, so a valid one is made first; the date in
  // it does not matter here.
  ASSERT_EQ(run("SOURCE_DATE_EPOCH=0", "build-info '" + info.string() + "' 0.1.0", error), 0) << error;
  std::FILE* file = std::fopen(page.c_str(), "w");
  std::fputs("<p>x</p><script>alert(1)</script>", file);
  std::fclose(file);
  ASSERT_EQ(run("", "table '" + table.string() + "' 0.1.0 '" + info.string() + "' '/page.html=" + page.string() + "'",
                error),
            1);
  EXPECT_EQ(error,
            "desktop-assets-gen: The page /page.html has an inline script, which the content-security policy "
            "refuses.\n");
  // The failed run must not leave a table behind that a later build step could compile.
  EXPECT_FALSE(std::filesystem::exists(table));
}

TEST(AssetTableSource, KeysMustBeServablePathsGivenOnce) {
  // The refused keys lack the leading slash, climb out with "..", hold a '?' that would start a
  // query, or name no file at all.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"/a.js", "/a.js"}, "The front-end file /a.js is given twice."},
      {{"a.js"}, "The front-end file name a.js cannot be served as a path."},
      {{"/../a.js"}, "The front-end file name /../a.js cannot be served as a path."},
      {{"/a?.js"}, "The front-end file name /a?.js cannot be served as a path."},
      {{"/"}, "The front-end file name / cannot be served as a path."},
  };
  for (const auto& [paths, error] : cases) {
    std::vector<SourceFile> files;
    for (const auto& path : paths) files.push_back({path, "x"});
    auto source = asset_table_source(files, "0.1.0", "2026-08-09");
    ASSERT_FALSE(source.ok()) << paths.front();
    EXPECT_EQ(source.error(), error);
  }
}

}  // namespace
}  // namespace tovra::desktop
