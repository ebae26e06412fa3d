/*
 * Opens the application state on temporary config folders and checks what a start creates, what
 * makes it fail, which leftovers it removes, and how its cache is shared between accounts and
 * programs. A state used as opened keeps what is written under its cache lock without a commit;
 * one narrowed by for_command and for_account keeps it by commit() alone, and is refused the lock
 * once its account has changed since the narrowing. Two states opened on one folder act as two
 * programs that meet in the cache file.
 */
#include "engine/state/app_state.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <stdexcept>

#include "engine/cache/account_rows.hpp"
#include "engine/cache/envelopes.hpp"
#include "engine/state/blocking_pool.hpp"
#include "store/outbox.hpp"
#include "store/replace_file.hpp"
#include "store/work_record.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

TEST(AppState, OpensTheCacheInTheConfigFolder) {
  testing::TempDir dir;
  // Neither folder exists yet, so the start has to make the whole path, not just its last part.
  auto state = open_app_state(dir / "new" / "config", nullptr);
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ((*state)->config_dir, dir / "new" / "config");
  EXPECT_TRUE(std::filesystem::exists(dir / "new" / "config" / "mail-cache.db"));

  auto cache = (*state)->cache.lock();
  ASSERT_TRUE(cache.ok());
  // Reading an empty folder succeeds right after the start, so the tables are there before the
  // first write.
  EXPECT_TRUE(cached_envelopes(**cache, "a", "INBOX", 10).ok());

  auto lists = (*state)->folder_lists.lock();
  ASSERT_TRUE(lists.ok());
  EXPECT_TRUE((*lists)->empty());
}

// A null session pool does not fail the start; the error waits until somebody locks the pool.
TEST(AppState, WithoutASessionPoolThePoolIsUnavailable) {
  testing::TempDir dir;
  auto state = open_app_state(dir.path(), nullptr);
  ASSERT_TRUE(state.ok());
  auto pool = (*state)->pool.lock();
  ASSERT_FALSE(pool.ok());
  EXPECT_EQ(pool.error(), "connection pool is unavailable");
}

TEST(AppState, CacheThatCannotBePreparedStopsTheStart) {
  testing::TempDir dir;
  // SQLite takes an empty file as a new database, so the file needs contents of its own for the
  // start to be refused.
  testing::write_file(dir / "mail-cache.db", "this is not a database, it is a text file that is long enough");
  auto state = open_app_state(dir.path(), nullptr);
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error(), "could not prepare the local cache: file is not a database");
}

TEST(AppState, TaskFailingWhileHoldingTheCacheMakesItUnavailable) {
  testing::TempDir dir;
  auto opened = open_app_state(dir.path(), nullptr);
  ASSERT_TRUE(opened.ok());
  std::shared_ptr<AppState> state = *opened;

  BlockingPool pool;
  auto result = pool.run<int>([state]() -> Result<int> {
    auto cache = state->cache.lock();
    if (!cache) return std::move(cache).take_error();
    // The guard is still alive when this is thrown, so unwinding releases the lock with an
    // exception in flight and marks the cache broken. The pool then catches the exception and puts
    // its text at the end of the error.
    throw std::runtime_error("out of memory mid-statement");
  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "the mail task did not finish: the task failed: out of memory mid-statement");

  auto cache = state->cache.lock();
  ASSERT_FALSE(cache.ok());
  EXPECT_EQ(cache.error(), "cache unavailable");
  EXPECT_TRUE(state->folder_lists.lock().ok()) << "each field has its own lock";
}

// Lists one level, files and folders alike, so a subfolder left behind shows up in a comparison
// under its own name.
std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) names.insert(item.path().filename().string());
  return names;
}

// A start finds what killed runs of either program left, as they left it,
// and removes it; what a live run holds stays. Each kind: a cache half made
// (with SQLite's journal), an outbox claim of a message that is gone, and
// a year archive's files named in its record.
TEST(AppState, AStartRemovesWhatKilledRunsLeftAndKeepsWhatLiveOnesHold) {
  testing::TempDir dir;
  testing::TempDir out;
  const std::filesystem::path config = dir / "config";
  // None of these five has a live holder. The last pair has a lock file that nobody has locked:
  // the lock decides, not the presence of its file.
  testing::write_file(config / "mail-cache.db.new-Ab12Cd", "");
  testing::write_file(config / "mail-cache.db.new-Ab12Cd-wal", "");
  testing::write_file(config / "mail-cache.db.new-Zz99Zz-shm", "");
  testing::write_file(config / "mail-cache.db.new-Yy88Yy", "");
  testing::write_file(config / "mail-cache.db.new-Yy88Yy.lock", "");
  // A maker holds the lock file beside its cache, never the cache itself.
  testing::write_file(config / "mail-cache.db.new-Ef34Gh", "");
  // The lock lasts as long as this descriptor, so it is closed at the end of the test, after the
  // start and the checks.
  const int cache_maker = lock_file_at(config / "mail-cache.db.new-Ef34Gh.lock", /*wait=*/false);
  ASSERT_GE(cache_maker, 0);

  // Neither claim has a message in the outbox. They differ in that the second is locked, and that
  // alone has to save it.
  testing::write_file(outbox_folder(config) / "out_17000000000000000000001.claim", "");
  const int send_pass = lock_file_at(outbox_folder(config) / "out_17000000000000000000002.claim", /*wait=*/false);
  ASSERT_GE(send_pass, 0);

  // An archive writer that dies without a word (_exit runs no destructor).
  const std::filesystem::path part = out / "2019.zip.part";
  const pid_t writer = ::fork();
  if (writer == 0) {
    // The child reports by its exit code: a failed ASSERT here would return from the test body and
    // let the forked copy run on into the remaining tests.
    auto record = WorkRecord::begin(config, part);
    // The names are recorded before the files are made, so a writer killed at any point after this
    // leaves a record that leads to them.
    if (!record.ok() || !*record || !(*record)->name({part}, {out / "spool"}).ok()) ::_exit(1);
    testing::write_file(part, "");
    // The record does not hold this name, yet the file has to go too: removing just the exact
    // paths named would leave it behind.
    testing::write_file(out / "2019.zip.part.q1W2e3", "mail");
    testing::write_file(out / "spool" / "0.eml", "mail");
    ::_exit(0);
  }
  int status = -1;
  // The start must not run before the writer is gone, or its record would still be in use. A
  // status of 0 also means a normal exit with code 0.
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_EQ(status, 0);
  // Kept by this process until the test ends, so the start meets a record in use and has to leave
  // the file it names.
  auto live_archive = WorkRecord::begin(config, out / "2020.zip.part");
  ASSERT_TRUE(live_archive.ok() && *live_archive);
  ASSERT_TRUE((*live_archive)->name({out / "2020.zip.part"}, {}).ok());
  testing::write_file(out / "2020.zip.part", "");

  auto state = open_app_state(config, nullptr);
  ASSERT_TRUE(state.ok()) << state.error();
  const std::set<std::string> left = names_in(config);
  EXPECT_EQ(left.count("mail-cache.db.new-Ab12Cd") + left.count("mail-cache.db.new-Ab12Cd-wal") +
                left.count("mail-cache.db.new-Zz99Zz-shm") + left.count("mail-cache.db.new-Yy88Yy") +
                left.count("mail-cache.db.new-Yy88Yy.lock"),
            0u);
  EXPECT_EQ(left.count("mail-cache.db.new-Ef34Gh"), 1u);
  EXPECT_EQ(left.count("mail-cache.db.new-Ef34Gh.lock"), 1u);
  EXPECT_EQ(names_in(outbox_folder(config)), std::set<std::string>{"out_17000000000000000000002.claim"});
  // The spool folder has to go along with the mail in it, since this list would show it even when
  // empty.
  EXPECT_EQ(names_in(out.path()), std::set<std::string>{"2020.zip.part"});
  ::close(cache_maker);
  ::close(send_pass);
}

}  // namespace
}  // namespace tovra

namespace tovra {
namespace {

// Throws when the statement fails, which gtest reports as a failed test, so an error cannot pass
// for a count of 0.
std::int64_t count_rows(CacheConnection& conn, const std::string& sql) {
  auto s = conn.prepare(sql);
  if (!s || !s->step().ok()) throw std::runtime_error("the count failed");
  return s->column_int64(0);
}

// Two programs on one cache file: each has its own count of account changes,
// so only the versions in the file tell one of the other's saves.
// An account's writer keeps what it wrote only by a commit that succeeded; a
// reader takes no write lock, so it neither waits for the other program's
// writer nor holds it up.
TEST(AppState, OnlyACommittedWriteIsKeptAndAReadTakesNoWriteLock) {
  testing::TempDir dir;
  auto first = open_app_state(dir.path(), nullptr);
  auto second = open_app_state(dir.path(), nullptr);
  ASSERT_TRUE(first.ok() && second.ok());
  auto rows_in = [&](AppState& state) {
    auto cache = state.cache.read();
    // -1 matches no count, so a cache that cannot be read fails the check instead of passing for
    // an empty one.
    return cache ? count_rows(**cache, "SELECT COUNT(*) FROM envelopes") : -1;
  };
  AppState view = for_account(for_command(**first), "acct");
  Envelope row;
  row.account_id = "acct";
  row.folder = "INBOX";
  row.uid = 1;
  {
    // This guard goes out of scope without commit(), which has to undo the row although the upsert
    // itself succeeded.
    auto cache = view.cache.lock();
    ASSERT_TRUE(cache.ok()) << cache.error();
    ASSERT_TRUE(upsert_envelopes(**cache, {row}).ok());
  }
  EXPECT_EQ(rows_in(**second), 0) << "let go without a commit";
  {
    auto cache = view.cache.lock();
    ASSERT_TRUE(cache.ok()) << cache.error();
    ASSERT_TRUE(upsert_envelopes(**cache, {row}).ok());
    EXPECT_TRUE(cache->commit().ok());
    EXPECT_TRUE(cache->commit().ok()) << "nothing left to commit";
  }
  EXPECT_EQ(rows_in(**second), 1);

  // The other program writes while this one reads, and the other way round.
  auto reading = view.cache.read();
  // Held to the end of the test, so the write lock, the write and the commit below all happen
  // while a read is open.
  ASSERT_TRUE(reading.ok()) << reading.error();
  EXPECT_EQ(count_rows(**reading, "SELECT COUNT(*) FROM envelopes"), 1);
  AppState other = for_account(for_command(**second), "acct");
  auto writing = other.cache.lock();
  ASSERT_TRUE(writing.ok()) << writing.error();
  // A new uid makes this a second row. With uid 1 again the upsert would replace the first, and
  // the count of 1 below would hold even if the reader saw uncommitted rows.
  row.uid = 2;
  ASSERT_TRUE(upsert_envelopes(**writing, {row}).ok());
  Result<std::vector<Envelope>> seen = cached_envelopes(**reading, "acct", "INBOX", 10);
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ(seen->size(), 1u) << "the last committed rows";
  EXPECT_TRUE(writing->commit().ok());
}

// Narrowing a state to an account ties it to the account's version in the file. A save or deletion
// raises that version, so the next lock() is refused before anything can be written.
TEST(AppState, WorkBegunBeforeTheOtherProgramSavedOrDeletedItsAccountWritesNothing) {
  testing::TempDir dir;
  auto first = open_app_state(dir.path(), nullptr);
  auto second = open_app_state(dir.path(), nullptr);
  ASSERT_TRUE(first.ok() && second.ok());
  Envelope row;
  row.account_id = "moved";
  row.folder = "INBOX";
  row.uid = 7;
  {
    auto cache = (*first)->cache.lock();
    ASSERT_TRUE(cache.ok());
    // Written through the state as opened, without commit(); the first case below counts on
    // finding this row.
    ASSERT_TRUE(upsert_envelopes(**cache, {row}).ok());
  }

  struct Change {
    const char* name;
    std::function<Status(CacheConnection&)> made;
    std::int64_t rows_after;
  };
  // The order matters, since the cases run one after another on the same file: the first save
  // keeps the row (1), the second clears it (0), and the deletion leaves none (0).
  const std::vector<Change> changes = {
      {"saved with the same mailbox", [](CacheConnection& c) { return note_account_saved(c, "moved", false); }, 1},
      {"saved with another mailbox", [](CacheConnection& c) { return note_account_saved(c, "moved", true); }, 0},
      {"deleted", [](CacheConnection& c) { return note_account_deleted(c, "moved"); }, 0},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // Both are narrowed before the change, like work already under way. Narrowed after it, the
    // first would carry the new version and get the lock.
    AppState begun = for_account(for_command(**first), "moved");
    AppState other_account = for_account(for_command(**first), "kept");
    {
      auto cache = (*second)->cache.lock();
      ASSERT_TRUE(cache.ok());
      ASSERT_TRUE(change.made(**cache).ok());
      EXPECT_EQ(count_rows(**cache, "SELECT COUNT(*) FROM envelopes WHERE account_id = 'moved'"), change.rows_after);
    }
    auto refused = begun.cache.lock();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), net::kStopped);
    EXPECT_TRUE(begun.cache.stale());

    auto kept = other_account.cache.lock();
    ASSERT_TRUE(kept.ok()) << kept.error();
    // The same uid is stored in all three rounds, so the second and third find the row already
    // there and the upsert has to succeed again.
    Envelope other = row;
    other.account_id = "kept";
    EXPECT_TRUE(upsert_envelopes(**kept, {other}).ok()) << "another account's work goes on";
    EXPECT_TRUE(kept->commit().ok());
  }
  // Work begun after the changes writes, and what it writes stays.
  {
    // Narrowed after the last change, so it carries the current version; the deletion does not bar
    // the account's id from being written again.
    AppState after = for_account(for_command(**first), "moved");
    auto cache = after.cache.lock();
    ASSERT_TRUE(cache.ok()) << cache.error();
    ASSERT_TRUE(upsert_envelopes(**cache, {row}).ok());
    ASSERT_TRUE(cache->commit().ok());
  }
  auto cache = (*second)->cache.lock();
  ASSERT_TRUE(cache.ok());
  EXPECT_EQ(count_rows(**cache, "SELECT COUNT(*) FROM envelopes WHERE account_id = 'moved'"), 1);
  // The two saves bring the version to 1 and 2, the deletion to 3. Were the version dropped with
  // the account, counting anew could reach a number that old work still carries.
  EXPECT_EQ(count_rows(**cache, "SELECT version FROM account_versions WHERE account_id = 'moved'"), 3)
      << "a deletion keeps the account's version";
  EXPECT_EQ(count_rows(**cache, "SELECT COUNT(*) FROM cleared_folders WHERE account_id = 'moved'"), 0)
      << "a deleted account leaves no cleared folder";
}

}  // namespace
}  // namespace tovra
