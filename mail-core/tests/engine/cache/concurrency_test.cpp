// Two connections to one cache file, as when the desktop program and the
// command-line program run at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <thread>

#include "cache_fixture.hpp"
#include "engine/cache/contacts.hpp"
#include "engine/cache/envelopes.hpp"

namespace tovra {
namespace {

using testing::scalar;

// Rows made here differ only by account and UID. The date is the UID as well, so within one
// account a higher UID is a newer message.
Envelope row(std::string account, std::uint32_t uid) {
  Envelope e;
  e.account_id = std::move(account);
  e.folder = "INBOX";
  e.uid = uid;
  e.subject = "message " + std::to_string(uid);
  e.date = uid;
  return e;
}

TEST(CacheConcurrency, ReaderIsNotBlockedByAnOpenWrite) {
  testing::TempDir dir;
  auto writer = testing::open_or_throw(dir.path());
  auto reader = testing::open_or_throw(dir.path());
  ASSERT_TRUE(upsert_envelopes(writer, {row("a", 1)}).ok());

  // BEGIN IMMEDIATE takes SQLite's write lock at once, so the writer holds it with an uncommitted
  // row while the reader runs its query.
  ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE").ok());
  testing::exec_or_throw(writer, "INSERT INTO envelopes (account_id, folder, uid) VALUES ('a', 'INBOX', 2)");
  auto during = cached_envelopes(reader, "a", "INBOX", 10);
  ASSERT_TRUE(during.ok()) << during.error();
  EXPECT_EQ(during->size(), 1u) << "the uncommitted row is not seen";
  ASSERT_TRUE(writer.exec("COMMIT").ok());
  EXPECT_EQ(cached_envelopes(reader, "a", "INBOX", 10)->size(), 2u);
}

TEST(CacheConcurrency, SecondWriterWaitsForTheFirst) {
  testing::TempDir dir;
  auto first = testing::open_or_throw(dir.path());
  auto second = testing::open_or_throw(dir.path());
  // The first writer has the lock before the thread starts, so the second cannot slip in ahead of
  // it and leave nothing to wait for.
  ASSERT_TRUE(first.exec("BEGIN IMMEDIATE").ok());
  testing::exec_or_throw(first, "INSERT INTO envelopes (account_id, folder, uid) VALUES ('a', 'INBOX', 1)");

  // The thread writes this and the test reads it only after join(), which is what makes sharing it
  // without a lock correct.
  Status stored;
  std::thread waiting([&] { stored = upsert_envelopes(second, {row("a", 2), row("a", 3)}); });
  // The second writer is inside its busy wait (up to 5 s) while this one
  // finishes; it then goes ahead instead of failing.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(first.exec("COMMIT").ok());
  waiting.join();
  ASSERT_TRUE(stored.ok()) << stored.error();
  // One row from the first writer and two from the thread.
  EXPECT_EQ(scalar(first, "SELECT COUNT(*) FROM envelopes"), 3);
}

// Each child process opens the cache itself and writes batches and sightings.
int write_from_child(const std::filesystem::path& config_dir, const std::string& account) {
  // The connection is opened after the fork because a SQLite connection must not be carried from
  // one process into another.
  auto opened = open_cache(config_dir);
  if (!opened) {
    std::cerr << opened.error() << "\n";
    return 1;
  }
  // UIDs run on from batch to batch: batch 0 writes 1 to 25 and batch 39 writes 976 to 1000, so
  // each account ends with 1000 distinct rows.
  for (std::uint32_t batch = 0; batch < 40; ++batch) {
    std::vector<Envelope> rows;
    for (std::uint32_t i = 0; i < 25; ++i) rows.push_back(row(account, batch * 25 + i + 1));
    if (auto stored = upsert_envelopes(*opened, rows); !stored) {
      std::cerr << stored.error() << "\n";
      return 2;
    }
    // Both children raise the same contact's count, 40 times each, so an update lost between them
    // would leave less than 80.
    if (auto seen = record_contact_seen(*opened, "shared", "", "both@example.com", batch); !seen) {
      std::cerr << seen.error() << "\n";
      return 3;
    }
  }
  return 0;
}

TEST(CacheConcurrency, TwoProcessesWriteAtOnce) {
  testing::TempDir dir;
  testing::open_or_throw(dir.path());  // the schema exists before both start

  std::vector<pid_t> children;
  for (const char* account : {"desktop", "cli"}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // _exit ends the child here, without running the destructors it copied from the parent or
    // going on with the remaining tests.
    if (pid == 0) ::_exit(write_from_child(dir.path(), account));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WEXITSTATUS means something only for a child that exited by itself, so a child killed by a
    // signal has to stop the test first. The statuses 1, 2 and 3 tell opening, storing rows and
    // counting a contact apart.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  auto db = testing::open_or_throw(dir.path());
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM envelopes WHERE account_id = 'desktop'"), 1000);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM envelopes WHERE account_id = 'cli'"), 1000);
  EXPECT_EQ(scalar(db, "SELECT seen_count FROM contacts WHERE address = 'both@example.com'"), 80)
      << "no sighting lost between the two writers";
}

}  // namespace
}  // namespace tovra
