// Storing a refresh's read of a folder over local changes made after it
// began: the changes made since are kept, those made before are the server's
// to say, and rows the snapshot cannot know of are not pruned.

#include "engine/cache/folder_snapshot.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "cache_fixture.hpp"
#include "engine/cache/envelopes.hpp"

namespace tovra {
namespace {

using testing::CacheTest;
using testing::scalar;

// A message as the server reports it, unread, so a row that ends up read in a test got that from a
// local change.
Envelope server_row(std::uint32_t uid, std::string folder = "INBOX") {
  Envelope e;
  e.account_id = "acct_1";
  e.folder = std::move(folder);
  e.uid = uid;
  e.subject = "Message " + std::to_string(uid);
  e.date = 1000 + uid;
  return e;
}

// uid → seen, for every row.
using SeenByUid = std::map<std::uint32_t, bool>;

SeenByUid seen_by_uid(const std::vector<Envelope>& rows) {
  SeenByUid out;
  for (const Envelope& row : rows) out[row.uid] = row.seen;
  return out;
}

using CacheStep = std::function<Status(CacheConnection&)>;

// The step for a case in which nothing happens on that side of the mark.
Status nothing(CacheConnection&) { return {}; }

// Returns the change instead of making it, so that a case can place it before or after the mark.
// The lambda copies its arguments because it runs long after this call has returned.
CacheStep mark_seen(std::vector<std::uint32_t> uids, std::string folder = "INBOX", std::string account = "acct_1") {
  return [=](CacheConnection& db) { return update_cached_flags(db, account, folder, uids, true, std::nullopt); };
}

CacheStep removal(std::vector<std::uint32_t> uids) {
  return [=](CacheConnection& db) { return delete_cached_message(db, "acct_1", "INBOX", uids); };
}

// Caching a row is not noted as a local change. That is why UID 7, cached after the mark, is still
// pruned in the case without a next UID.
CacheStep cache_rows(std::vector<std::uint32_t> uids) {
  return [=](CacheConnection& db) {
    std::vector<Envelope> rows;
    for (std::uint32_t uid : uids) rows.push_back(server_row(uid));
    return upsert_envelopes(db, rows);
  };
}

struct SnapshotCase {
  const char* name;
  CacheStep before_mark;
  CacheStep after_mark;  // while the refresh asks the server
  std::vector<std::uint32_t> window;
  // Rows from this UID on are left alone, because the server had not given out those numbers when
  // it was read. With 7, a cached UID 7 outside the window stays. With 0 there is no such bound
  // and it is pruned.
  std::uint32_t uid_next;
  SeenByUid cached;    // the folder's rows afterwards
  SeenByUid returned;  // the refresh's rows afterwards
};

// Each case runs one step before the mark and one after it, then stores the server's read. With
// the window {3, 4} and UID 1 marked read after the mark, UID 1 stays in the cache, unchanged UID
// 2 is pruned, and the refresh still returns only 3 and 4.
TEST_F(CacheTest, SnapshotKeepsWhatChangedAfterItsMark) {
  // Cached before each case: UIDs 1–4, unread. The server's read is the
  // window's rows, all unread.
  const std::vector<SnapshotCase> cases = {
      {"nothing changed: the server's read is stored", nothing, nothing, {1, 2, 3, 4, 5}, 6,
       {{1, false}, {2, false}, {3, false}, {4, false}, {5, false}},
       {{1, false}, {2, false}, {3, false}, {4, false}, {5, false}}},
      {"read after the mark stays read", nothing, mark_seen({2}), {1, 2, 3, 4, 5}, 6,
       {{1, false}, {2, true}, {3, false}, {4, false}, {5, false}},
       {{1, false}, {2, true}, {3, false}, {4, false}, {5, false}}},
      {"read before the mark is the server's to say", mark_seen({2}), nothing, {1, 2, 3, 4}, 5,
       {{1, false}, {2, false}, {3, false}, {4, false}}, {{1, false}, {2, false}, {3, false}, {4, false}}},
      {"removed after the mark is not brought back", nothing, removal({3}), {1, 2, 3, 4}, 5,
       {{1, false}, {2, false}, {4, false}}, {{1, false}, {2, false}, {4, false}}},
      {"read after the mark before it was cached is stored read", nothing, mark_seen({5}), {1, 2, 3, 4, 5}, 6,
       {{1, false}, {2, false}, {3, false}, {4, false}, {5, true}},
       {{1, false}, {2, false}, {3, false}, {4, false}, {5, true}}},
      {"changed after the mark outside the window is not pruned", nothing, mark_seen({1}), {3, 4}, 5,
       {{1, true}, {3, false}, {4, false}}, {{3, false}, {4, false}}},
      {"outside the window and unchanged is pruned", nothing, nothing, {3, 4}, 5, {{3, false}, {4, false}},
       {{3, false}, {4, false}}},
      {"a row from the next UID on came after the read", nothing, cache_rows({7}), {1, 2, 3, 4}, 7,
       {{1, false}, {2, false}, {3, false}, {4, false}, {7, false}},
       {{1, false}, {2, false}, {3, false}, {4, false}}},
      {"without a next UID the window decides", nothing, cache_rows({7}), {1, 2, 3, 4}, 0,
       {{1, false}, {2, false}, {3, false}, {4, false}}, {{1, false}, {2, false}, {3, false}, {4, false}}},
      {"an empty window keeps only what changed", nothing, mark_seen({2}), {}, 5, {{2, true}}, {}},
      {"another folder's change is not this one's", nothing, mark_seen({2}, "Sent"), {1, 2, 3, 4}, 5,
       {{1, false}, {2, false}, {3, false}, {4, false}}, {{1, false}, {2, false}, {3, false}, {4, false}}},
      {"another account's change is not this one's", nothing, mark_seen({2}, "INBOX", "acct_2"), {1, 2, 3, 4}, 5,
       {{1, false}, {2, false}, {3, false}, {4, false}}, {{1, false}, {2, false}, {3, false}, {4, false}}},
  };
  for (const SnapshotCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the folder's rows need resetting. Changes noted by earlier cases come before this
    // case's mark, so they have no effect on it.
    ASSERT_TRUE(delete_folder_envelopes(db_, "acct_1", "INBOX").ok());
    ASSERT_TRUE(cache_rows({1, 2, 3, 4})(db_).ok());
    ASSERT_TRUE(c.before_mark(db_).ok());
    // The mark has to be taken before the server is read. Taken later, it would count a change
    // made during the read as already known to the server, and the old answer would overwrite it.
    auto mark = latest_change_mark(db_);
    ASSERT_TRUE(mark.ok()) << mark.error();
    ASSERT_TRUE(c.after_mark(db_).ok());

    std::vector<Envelope> rows;
    for (std::uint32_t uid : c.window) rows.push_back(server_row(uid));
    // Taking the write lock first keeps another connection from noting a change between the look
    // at the noted changes and the writes that depend on it.
    auto tx = sqlite::Transaction::begin_immediate(db_);
    ASSERT_TRUE(tx.ok()) << tx.error();
    // The rows are corrected in place as well as stored: one read since the mark is set to seen,
    // and one removed since is taken out of the list. The refresh can therefore answer with them
    // directly.
    auto added = store_folder_snapshot(db_, "acct_1", "INBOX", FolderSnapshot{c.window, c.uid_next, *mark}, rows);
    ASSERT_TRUE(added.ok()) << added.error();
    ASSERT_TRUE(tx->commit().ok());

    auto cached = cached_envelopes(db_, "acct_1", "INBOX", 100);
    ASSERT_TRUE(cached.ok()) << cached.error();
    EXPECT_EQ(seen_by_uid(*cached), c.cached);
    EXPECT_EQ(seen_by_uid(rows), c.returned);
  }
}

TEST_F(CacheTest, SnapshotNamesTheRowsNewToTheCache) {
  ASSERT_TRUE(cache_rows({1, 2})(db_).ok());
  auto mark = latest_change_mark(db_);
  ASSERT_TRUE(mark.ok());
  std::vector<Envelope> rows = {server_row(1), server_row(2), server_row(3)};
  auto added = store_folder_snapshot(db_, "acct_1", "INBOX", FolderSnapshot{{1, 2, 3}, 4, *mark}, rows);
  ASSERT_TRUE(added.ok()) << added.error();
  // Rows 1 and 2 were cached before the call, so only 3 counts as new, although all three are
  // stored by the time the call returns.
  EXPECT_EQ(*added, (std::unordered_set<std::uint32_t>{3}));
}

TEST_F(CacheTest, SnapshotOlderThanTheKeptChangesStoresNothing) {
  ASSERT_TRUE(cache_rows({1})(db_).ok());
  auto mark = latest_change_mark(db_);
  ASSERT_TRUE(mark.ok());
  // Moves the start of the refresh to one second past the time changes are kept. Some made since
  // then may be forgotten already, so the snapshot can no longer tell which rows to leave alone
  // and has to be refused.
  mark->taken_at -= kLocalChangesKeptSeconds + 1;
  std::vector<Envelope> rows = {server_row(1), server_row(2)};
  // Marked seen so that storing even this row would show: the flags must still be 0 and the count
  // still 1 afterwards.
  rows[0].seen = true;
  auto added = store_folder_snapshot(db_, "acct_1", "INBOX", FolderSnapshot{{1, 2}, 3, *mark}, rows);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(),
            "the refresh took longer than the changes made meanwhile are remembered, so it was not stored");
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM envelopes"), 1);
  EXPECT_EQ(scalar(db_, "SELECT flags FROM envelopes"), 0);
}

TEST_F(CacheTest, ChangesOlderThanKeptAreForgottenAndTheCountGoesOn) {
  // Neither UID has a cached row, yet both changes are noted, since a refresh under way may be
  // about to store those messages.
  ASSERT_TRUE(mark_seen({1, 2})(db_).ok());
  const std::int64_t before = scalar(db_, "SELECT MAX(seq) FROM local_changes");
  testing::exec_or_throw(db_, "UPDATE local_changes SET made_at = made_at - " +
                                  std::to_string(kLocalChangesKeptSeconds + 1));
  // Noting a new change is what clears out the old ones: the two aged notes go and only this
  // removal is left.
  ASSERT_TRUE(removal({3})(db_).ok());
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM local_changes"), 1);
  // The numbering must not restart once the old notes are gone, or this removal would look older
  // than changes made before it.
  EXPECT_GT(scalar(db_, "SELECT seq FROM local_changes"), before) << "a number is never given twice";
}

}  // namespace
}  // namespace tovra
