// What one run of the built tovramail does to the files of its configuration,
// watched with inotify while it runs: accounts.json and the sealing key are
// opened once however many steps need them, a new cache is in write-ahead
// mode from its first byte (no rollback journal is ever made), and the
// address book is left alone when nothing in it changes.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "mail_fixture.hpp"
#include "store/sealing_key.hpp"
#include "support/temp_dir.hpp"

namespace tovra::cli::testing {
namespace {

namespace fs = std::filesystem;

// Opens and creations of the files in some folders, by file name.
class FileWatch {
 public:
  FileWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~FileWatch() { ::close(fd_); }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  void watch(const fs::path& folder) { ASSERT_GE(inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CREATE), 0); }

  // Events since the last call: opens and creations per file name.
  void collect() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return;
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        const std::string name = event->len > 0 ? event->name : "";
        if (event->mask & IN_OPEN) ++opens[name];
        if (event->mask & IN_CREATE) ++created[name];
        at += sizeof(inotify_event) + event->len;
      }
    }
  }
  void clear() {
    collect();
    opens.clear();
    created.clear();
  }

  std::map<std::string, int> opens, created;

 private:
  int fd_;
};

struct FileStamp {
  ino_t inode = 0;
  timespec modified{};
};

FileStamp stamp_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_ino, info.st_mtim};
}

class PerRunFiles : public MailCommands {};

TEST_F(PerRunFiles, AListReadsEachFileOnceMakesTheCacheInWalAndLeavesAnUnchangedBookAlone) {
  deliver("INBOX", "From: Ann <ann@example.test>\r\nSubject: one\r\nMessage-ID: <one@x>\r\n\r\nHi.\r\n");
  deliver("INBOX", "From: Bob <bob@example.test>\r\nSubject: two\r\nMessage-ID: <two@x>\r\n\r\nHi.\r\n");
  const fs::path config = home_.config_dir();
  auto key = sealing_key_path();
  ASSERT_TRUE(key.ok());
  ASSERT_FALSE(fs::exists(config / "mail-cache.db")) << "the run below makes the cache";

  FileWatch files;
  files.watch(config);
  files.watch(key->parent_path());
  files.clear();

  // The first list syncs: it looks the account up, signs in with its sealed
  // password and notes both senders in the sealed address book.
  ProgramRun first = run({"--json", "list", "--account", "Work", "--folder", "INBOX"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  files.collect();
  EXPECT_EQ(files.opens["accounts.json"], 1);
  EXPECT_EQ(files.opens[key->filename().string()], 1);
  EXPECT_EQ(files.created["mail-cache.db-journal"], 0) << "the cache never had a rollback journal";
  EXPECT_EQ(files.opens["mail-cache.db-journal"], 0);
  for (const auto& item : fs::directory_iterator(config)) {
    EXPECT_EQ(item.path().filename().string().find(".new-"), std::string::npos) << "left behind: " << item.path();
  }
  // The file's header names the write-ahead journal (format bytes 2, 2).
  const std::string header = tovra::testing::read_file(config / "mail-cache.db").substr(0, 20);
  ASSERT_EQ(header.substr(0, 15), "SQLite format 3");
  EXPECT_EQ(header[18], 2);
  EXPECT_EQ(header[19], 2);

  ASSERT_TRUE(fs::exists(config / "contacts.json"));
  const FileStamp book = stamp_of(config / "contacts.json");
  const std::string book_bytes = tovra::testing::read_file(config / "contacts.json");

  // A resync with nothing new leaves the book as it is: same file, same time.
  files.clear();
  ProgramRun again = run({"--json", "list", "--account", "Work", "--folder", "INBOX", "--refresh"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  files.collect();
  EXPECT_EQ(files.opens["accounts.json"], 1);
  EXPECT_EQ(files.opens["contacts.json"], 0);
  const FileStamp after = stamp_of(config / "contacts.json");
  EXPECT_EQ(after.inode, book.inode);
  EXPECT_EQ(after.modified.tv_sec, book.modified.tv_sec);
  EXPECT_EQ(after.modified.tv_nsec, book.modified.tv_nsec);
  EXPECT_EQ(tovra::testing::read_file(config / "contacts.json"), book_bytes);
}

}  // namespace
}  // namespace tovra::cli::testing
