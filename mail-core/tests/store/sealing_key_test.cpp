/*
 * Each test sets up an IsolatedHome, brings the sealing key into some state there (absent,
 * created, raced for, lost, damaged, a folder) and checks what the key functions and their callers
 * make of it. ensure_sealing_key creates a missing key, while load_sealing_key only reports that
 * it is missing. Sealing, unsealing and write_config_file depend on that key and fail when it
 * cannot be had. The key lies under the data directory and the sealed files under the
 * configuration directory, so either can be lost without the other.
 */
#include "store/sealing_key.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "store/config_file.hpp"
#include "store/seal.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using testing::IsolatedHome;
using testing::read_file;
using testing::write_file;

TEST(SealingKey, CreatedOnceOutsideTheConfigurationDirectoryWithMode0600) {
  IsolatedHome home;
  auto missing = load_sealing_key();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "the sealing key " + (home.data_dir() / "com.marrowtek.tovramail/sealing.key").string() +
                                 " is missing");

  ASSERT_TRUE(ensure_sealing_key(home.config_dir()).ok());
  const auto path = *sealing_key_path();
  EXPECT_EQ(path, home.data_dir() / "com.marrowtek.tovramail" / "sealing.key");
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);

  const std::string first = read_file(path);
  ASSERT_TRUE(ensure_sealing_key(home.config_dir()).ok());
  EXPECT_EQ(read_file(path), first) << "an existing key is never replaced";
}

TEST(SealingKey, ProgramsStartingAtOnceAgreeOnOneKey) {
  IsolatedHome home;
  constexpr int kProcesses = 8;
  // Each child seals a text with whatever key it ends up with; all must open
  // with the one key left on disk.
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    // The parent has not called ensure_sealing_key, so no key exists yet and the children race to
    // create it.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // _exit skips destructors and exit handlers, so a child does not run home's destructor on
      // the directory it shares with the parent. The codes 2 and 3 tell a failed key from a failed
      // seal.
      if (!ensure_sealing_key(home.config_dir()).ok()) ::_exit(2);
      auto sealed = seal("from child " + std::to_string(i));
      if (!sealed.ok()) ::_exit(3);
      write_file(home.root() / ("sealed-" + std::to_string(i)), *sealed);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int i = 0; i < kProcesses; ++i) {
    auto opened = unseal(read_file(home.root() / ("sealed-" + std::to_string(i))));
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(*opened, "from child " + std::to_string(i));
  }
}

TEST(SealingKey, NeverReplacedWhileSealedFilesNeedTheLostOne) {
  IsolatedHome home;
  ConfigFile config;
  config.version = 1;
  ASSERT_TRUE(write_config_file(home.config_dir(), home.config_dir() / "accounts.json", config).ok());
  // The write above needed a key to seal accounts.json; removing it leaves a sealed file that a
  // new key could not open.
  std::filesystem::remove(*sealing_key_path());

  auto refused = ensure_sealing_key(home.config_dir());
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("is missing, and " + home.config_dir().string() + " holds files sealed with it"),
            std::string::npos)
      << refused.error();
  EXPECT_FALSE(std::filesystem::exists(*sealing_key_path()));
  EXPECT_FALSE(write_config_file(home.config_dir(), home.config_dir() / "accounts.json", config).ok());
  // An export to a folder of its own is refused as well: what counts is the
  // configuration directory, not the folder being written to.
  auto exported = write_config_file(home.config_dir(), home.root() / "export" / "settings.json", config);
  ASSERT_FALSE(exported.ok());
  EXPECT_NE(exported.error().find("restore the key file"), std::string::npos) << exported.error();
  EXPECT_FALSE(std::filesystem::exists(*sealing_key_path()));
  EXPECT_FALSE(std::filesystem::exists(home.root() / "export" / "settings.json"));

  // Sealed outbox entries count too; plain files and empty envelopes do not.
  IsolatedHome other;
  write_file(other.config_dir() / "accounts.json", R"({"version":1})");
  write_file(other.config_dir() / "outbox" / "note.txt", "x");
  EXPECT_TRUE(ensure_sealing_key(other.config_dir()).ok());
  // "AAAA" stands for only three bytes, too few for a nonce and a tag: an envelope counts because
  // its enc is not empty, not because it opens.
  write_file(other.config_dir() / "outbox" / "out_1.json", serialize_sealed(Sealed{kOutboxLabel, 1, "AAAA"}));
  EXPECT_TRUE(holds_sealed_files(other.config_dir()));
}

TEST(SealingKey, ADamagedKeyIsReportedNotUsed) {
  IsolatedHome home;
  ASSERT_TRUE(ensure_sealing_key(home.config_dir()).ok());
  // Five bytes where 32 belong: the file exists and can be read, so only its content gives the
  // damage away.
  write_file(*sealing_key_path(), "short");
  auto key = load_sealing_key();
  ASSERT_FALSE(key.ok());
  EXPECT_NE(key.error().find("is damaged"), std::string::npos);
  auto sealed = seal("x");
  ASSERT_FALSE(sealed.ok());
  EXPECT_TRUE(sealed.error().starts_with("encrypt failed: the sealing key ")) << sealed.error();
}

TEST(SealingKey, AKeyThatIsNotAFileIsNamedAsSuch) {
  IsolatedHome home;
  const std::filesystem::path path = *sealing_key_path();
  std::filesystem::create_directories(path);
  auto key = load_sealing_key();
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error(), "the sealing key " + path.string() + " is not a readable file: it is a folder");
  auto opened = unseal("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==");
  ASSERT_FALSE(opened.ok());
  // unseal passes the key's error on unchanged, while seal puts "encrypt failed: " in front of it.
  EXPECT_EQ(opened.error(), key.error());
}

}  // namespace
}  // namespace tovra
