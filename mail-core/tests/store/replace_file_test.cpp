#include "store/replace_file.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(ReplaceFile, TemporaryNameReplacesTheLastExtension) {
  struct Case {
    const char* target;
    const char* temporary;
  };
  const Case cases[] = {
      {"/c/accounts.json", "/c/accounts.json.tmp"},
      {"/c/outbox/out_17_00ab.json", "/c/outbox/out_17_00ab.json.tmp"},
      {"/c/notes.txt", "/c/notes.json.tmp"},
      {"/c/contacts", "/c/contacts.json.tmp"},
      {"/c/archive.tar.gz", "/c/archive.tar.json.tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(temporary_path_for(c.target), fs::path(c.temporary)) << c.target;
}

TEST(ReplaceFile, CreatesFoldersAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto target = dir / "new" / "folders" / "accounts.json";
  ASSERT_TRUE(replace_file(target, "first").ok());
  ASSERT_TRUE(replace_file(target, "second").ok());
  EXPECT_EQ(read_file(target), "second");
  EXPECT_FALSE(fs::exists(temporary_path_for(target)));
}

TEST(ReplaceFile, FailuresLeaveTheOldFileAndSayWhy) {
  TempDir dir;
  const auto target = dir / "accounts.json";
  write_file(target, "old");

  // Step 3: the temporary file cannot be written (a folder holds its name).
  fs::create_directories(dir / "accounts.json.tmp");
  auto not_written = replace_file(target, "new");
  ASSERT_FALSE(not_written.ok());
  EXPECT_EQ(not_written.error(), "could not write " + (dir / "accounts.json.tmp").string() + ": Is a directory");
  EXPECT_EQ(read_file(target), "old");
  fs::remove(dir / "accounts.json.tmp");

  // Step 4: the move fails (a non-empty folder stands at the target), so the
  // complete temporary file stays behind for the next attempt to overwrite.
  const auto folder_target = dir / "busy.json";
  write_file(folder_target / "inside", "x");
  auto not_saved = replace_file(folder_target, "new");
  ASSERT_FALSE(not_saved.ok());
  EXPECT_EQ(not_saved.error(), "could not save " + folder_target.string() + ": Is a directory");
  EXPECT_EQ(read_file(temporary_path_for(folder_target)), "new");
  EXPECT_EQ(read_file(folder_target / "inside"), "x");

  // Step 1: the parent folder cannot be created; the text is the system's own.
  write_file(dir / "plain-file", "x");
  auto no_folder = replace_file(dir / "plain-file" / "accounts.json", "new");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), "Not a directory");
}

// Each version is a whole file whose every byte names its writer and round;
// a torn or mixed file cannot pass the check.
std::string version_bytes(char writer, int round) {
  std::string header = std::string(1, writer) + std::to_string(round) + ":";
  return header + std::string(64 * 1024 - header.size(), writer);
}

bool is_whole_version(const std::string& bytes) {
  if (bytes.size() != 64 * 1024) return false;
  char writer = bytes[0];
  if (writer != 'a' && writer != 'b') return false;
  auto colon = bytes.find(':');
  if (colon == std::string::npos) return false;
  int round = std::stoi(bytes.substr(1, colon - 1));
  return bytes == version_bytes(writer, round);
}

TEST(ReplaceFile, TwoProgramsWritingAtOnceNeverTearTheFile) {
  TempDir dir;
  const auto target = dir / "accounts.json";
  ASSERT_TRUE(replace_file(target, version_bytes('a', 0)).ok());

  auto spawn_writer = [&](char writer) {
    pid_t pid = ::fork();
    if (pid == 0) {
      for (int round = 1; round <= 500; ++round) {
        if (!replace_file(target, version_bytes(writer, round)).ok()) ::_exit(1);
      }
      ::_exit(0);
    }
    return pid;
  };
  pid_t a = spawn_writer('a');
  pid_t b = spawn_writer('b');
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);

  // Read while they write: every read sees one complete version.
  int reads = 0;
  int a_status = 0, b_status = 0;
  bool a_done = false, b_done = false;
  while (!(a_done && b_done)) {
    EXPECT_TRUE(is_whole_version(read_file(target))) << "torn file on read " << reads;
    ++reads;
    if (!a_done && ::waitpid(a, &a_status, WNOHANG) == a) a_done = true;
    if (!b_done && ::waitpid(b, &b_status, WNOHANG) == b) b_done = true;
  }
  EXPECT_TRUE(WIFEXITED(a_status) && WEXITSTATUS(a_status) == 0);
  EXPECT_TRUE(WIFEXITED(b_status) && WEXITSTATUS(b_status) == 0);
  const std::string last = read_file(target);
  EXPECT_TRUE(last == version_bytes('a', 500) || last == version_bytes('b', 500));
  EXPECT_FALSE(fs::exists(temporary_path_for(target)));
}

}  // namespace
}  // namespace tovra
