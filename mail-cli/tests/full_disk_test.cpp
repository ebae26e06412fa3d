// A configuration folder on a full disk: every command says that the disk is
// full, and doctor still reports what it can read. The disk is a small tmpfs
// mounted for the test, which needs root (the tests run as root in CI).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "run_program.hpp"
#include "support/temp_dir.hpp"

namespace tovra::cli::testing {
namespace {

namespace fs = std::filesystem;

// A tmpfs of a few pages at a folder of its own, unmounted on every way out.
class SmallDisk {
 public:
  explicit SmallDisk(fs::path at) : at_(std::move(at)) {
    fs::create_directories(at_);
    if (::mount("tovra-test", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k,mode=0700") == 0) {
      mounted_ = true;
    } else {
      refusal_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_ && ::umount(at_.c_str()) != 0) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& refusal() const { return refusal_; }

  // Writes a file until the disk takes no more.
  void fill() const {
    const int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const std::string byte = "x";
    while (::write(fd, byte.data(), 1) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string refusal_;
};

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk_.mounted()) GTEST_SKIP() << "a small tmpfs could not be mounted (" << disk_.refusal() << "): run as root";
  }

  ProgramRun run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--config-dir", config_dir_.string()});
    return run_tovramail(args);
  }

  std::string full_sentence() const {
    return "the disk holding " + config_dir_.string() +
           " is full, so the local cache cannot be used; free some space on it and try again";
  }

  tovra::testing::IsolatedHome home_;
  SmallDisk disk_{home_.root() / "disk"};
  fs::path config_dir_ = home_.root() / "disk" / "config";
};

TEST_F(FullDisk, EveryCommandSaysTheDiskIsFull) {
  struct Case {
    const char* name;
    bool cache_made_before;
  };
  for (const Case& c : {Case{"cache-made-before", true}, Case{"no-cache-yet", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_.root() / "disk" / "filler");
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
  ASSERT_EQ(run({"accounts"}).exit_code, 0);
  disk_.fill();
  ProgramRun text = run({"doctor"});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_NE(text.out.find("Cache:     " + (config_dir_ / "mail-cache.db").string() + "\nProblem:   " +
                          full_sentence() + "\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Accounts:  0\n"), std::string::npos) << text.out;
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
