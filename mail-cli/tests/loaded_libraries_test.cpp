// Which shared libraries one run of the built tovramail loads, as the dynamic
// loader itself reports them (LD_DEBUG=libs), at start-up and later: a
// command answered from the cache loads neither libssl nor libcrypto; one
// that speaks TLS to a server opens them when it does.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mail_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tovra::cli::testing {
namespace {

namespace fs = std::filesystem;

class LoadedLibraries : public MailCommands {
 protected:
  // Runs tovramail with the loader's report of every library it looks for
  // written to files of a folder of the test's own; returns the report.
  std::string run_reporting(const std::vector<std::string>& args, ProgramRun& result) {
    const fs::path folder = home_.root() / ("loader-" + std::to_string(++runs_));
    fs::create_directories(folder);
    ProgramEnv env = program_env();
    env.changes["LD_DEBUG"] = "libs";
    env.changes["LD_DEBUG_OUTPUT"] = (folder / "report").string();  // the loader adds ".<pid>"
    result = run_tovramail(args, env);
    std::string report;
    for (const auto& file : fs::directory_iterator(folder)) report += tovra::testing::read_file(file.path());
    return report;
  }

  static bool mentions(const std::string& report, const std::string& library) {
    return report.find(library) != std::string::npos;
  }

  int runs_ = 0;
};

TEST_F(LoadedLibraries, OnlyACommandThatSpeaksToAServerLoadsOpenSSL) {
  // A folder named by its path: a role word ("inbox") is looked up on the
  // server by role, which each process does once.
  deliver("Projects", mail("one", "Mon, 1 Jan 2024 10:00:00 +0000"));
  const std::vector<std::string> list = {"--json", "list", "--account", "Work", "--folder", "Projects"};

  // Nothing cached yet: the list synchronises over STARTTLS.
  ProgramRun first;
  const std::string syncing = run_reporting(list, first);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(mentions(syncing, "libssl.so.3")) << "the report shows a library opened at run time";
  EXPECT_TRUE(mentions(syncing, "libcrypto.so.3"));

  // The same list again is answered from the cache, after opening the sealed
  // accounts.json.
  ProgramRun cached;
  const std::string report = run_reporting(list, cached);
  ASSERT_EQ(cached.exit_code, 0) << cached.err;
  EXPECT_EQ(nlohmann::json::parse(cached.out)["count"], 1);
  ASSERT_TRUE(mentions(report, "libc.so.6")) << "the loader reported this run";
  EXPECT_FALSE(mentions(report, "libssl")) << report;
  EXPECT_FALSE(mentions(report, "libcrypto")) << report;
}

}  // namespace
}  // namespace tovra::cli::testing
