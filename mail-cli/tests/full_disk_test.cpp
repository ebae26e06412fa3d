// A configuration folder on a full disk: every command says that the disk is
// full, and doctor still reports what it can read. The disk is a small tmpfs
// mounted for the test, which needs root (the tests run as root in CI).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_program.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"

namespace tovra::cli::testing {
namespace {

namespace fs = std::filesystem;

// Puts the configuration folder on a 512k tmpfs, so a test can fill and free that disk between
// runs of tovramail. Runs of one test share the folder, so a cache made by an earlier run is there
// for a later one.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so fill() is not reached without the
    // mount.
    if (!disk_.mounted()) GTEST_SKIP() << "a small tmpfs could not be mounted (" << disk_.refusal() << "): run as root";
  }

  ProgramRun run(std::vector<std::string> args) const {
    // Goes in front of the command: {"list"} becomes --config-dir <folder> list.
    args.insert(args.begin(), {"--config-dir", config_dir_.string()});
    return run_tovramail(args);
  }

  std::string full_sentence() const {
    return "the disk holding " + config_dir_.string() +
           " is full, so the local cache cannot be used; free some space on it and try again";
  }

  // Order matters: disk_ and config_dir_ are built from home_, and members are destroyed in
  // reverse, so the disk goes before the home around it.
  tovra::testing::IsolatedHome home_;
  tovra::testing::SmallDisk disk_{home_.root() / "disk", "512k"};
  fs::path config_dir_ = home_.root() / "disk" / "config";
};

TEST_F(FullDisk, EveryCommandSaysTheDiskIsFull) {
  struct Case {
    const char* name;
    bool cache_made_before;
  };
  for (const Case& c : {Case{"cache-made-before", true}, Case{"no-cache-yet", false}}) {
    SCOPED_TRACE(c.name);
    // The case before leaves the disk full and its folder in place; without this reset
    // "no-cache-yet" would start with the first case's cache.
    disk_.free_up();
    fs::remove_all(config_dir_);
    if (c.cache_made_before) ASSERT_EQ(run({"accounts"}).exit_code, 0);
    disk_.fill();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"accounts"}, {"list"}, {"outbox"}, {"calendar"}}) {
      ProgramRun result = run(args);
      EXPECT_EQ(result.exit_code, 1) << args[0];
      EXPECT_EQ(result.err, full_sentence() + "\n") << args[0];
    }
  }
}

TEST_F(FullDisk, DoctorReportsWhatItCanRead) {
  // Run while there is room, so doctor finds a configuration folder already set up.
  ASSERT_EQ(run({"accounts"}).exit_code, 0);
  disk_.fill();
  ProgramRun text = run({"doctor"});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_NE(text.out.find("Cache:     " + (config_dir_ / "mail-cache.db").string() + "\nProblem:   " +
                          full_sentence() + "\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Accounts:  0\n"), std::string::npos) << text.out;
  // The problem belongs to the report on standard output, so only the exit code marks the failure.
  EXPECT_EQ(text.err, "");

  ProgramRun json = run({"--json", "doctor"});
  EXPECT_EQ(json.exit_code, 1);
  const auto report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report["ok"], false);
  EXPECT_EQ(report["cache_problem"], full_sentence());
  EXPECT_EQ(report["accounts"], 0);
  EXPECT_EQ(json.err, "");
}

}  // namespace
}  // namespace tovra::cli::testing
