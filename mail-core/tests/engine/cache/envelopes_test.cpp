/*
 * Checks the stored message summaries through their whole life: written in batches, read back as
 * pages, flagged, deleted and pruned. Most tests build rows with summary, store them with
 * upsert_envelopes and compare what page returns. Plain SQL is used where the functions hide or
 * would not produce a state, such as the raw flag bits, damaged values, or a trigger that makes
 * one write fail. A row is identified by account, folder and UID, and a row marked \Deleted is
 * stored but not listed.
 */
#include "engine/cache/envelopes.hpp"

#include <gtest/gtest.h>

#include "cache_fixture.hpp"
#include "engine/cache/bodies.hpp"

namespace tovra {
namespace {

using testing::CacheTest;
using testing::exec_or_throw;
using testing::scalar;

// The same UID and date give an equal Envelope each time, so a test can rebuild an expected row
// instead of keeping a copy. The second recipient has no name, which takes an empty name through
// the stored JSON and back.
Envelope summary(std::uint32_t uid, std::int64_t date, std::string subject = "Subject") {
  Envelope e;
  e.account_id = "acct_1";
  e.folder = "INBOX";
  e.uid = uid;
  e.message_id = "m" + std::to_string(uid) + "@example.com";
  e.subject = std::move(subject);
  e.from = {"Ann Lee", "ann@example.com"};
  e.to = {{"Bo", "bo@example.com"}, {"", "cy@example.com"}};
  e.date = date;
  e.size = 1234;
  e.preview = "";
  e.thread_id = "t@example.com";
  return e;
}

std::vector<std::uint32_t> uids_of(const std::vector<Envelope>& page) {
  std::vector<std::uint32_t> uids;
  for (const auto& e : page) uids.push_back(e.uid);
  return uids;
}

// Reads acct_1 only. A failed read is recorded as a test failure before the empty page is
// returned, so a check for an empty page cannot hide an error.
std::vector<Envelope> page(CacheConnection& db, std::uint32_t limit = 100, std::string_view folder = "INBOX") {
  auto read = cached_envelopes(db, "acct_1", folder, limit);
  EXPECT_TRUE(read.ok()) << read.error();
  return read.ok() ? *read : std::vector<Envelope>{};
}

TEST_F(CacheTest, EnvelopesRoundTripWithEveryField) {
  Envelope e = summary(42, 1700000000);
  // The extremes are deliberate: the size is the largest 32-bit value and the date lies before
  // 1970, so neither may be narrowed or read as unsigned on the way.
  e.size = 4294967295u;
  e.date = -5;
  e.seen = e.answered = e.bulk = true;
  e.preview = "Hello…";
  ASSERT_TRUE(upsert_envelopes(db_, {e}).ok());
  EXPECT_EQ(page(db_), std::vector<Envelope>{e});
  EXPECT_EQ(scalar(db_, "SELECT flags FROM envelopes"), 1 + 4 + 64);
  // Marked \Deleted, the row is kept but no longer listed.
  e.deleted = true;
  // The second write meets the same key, so it updates the row in place: the flags go from 69 to
  // 85 and no second row appears.
  ASSERT_TRUE(upsert_envelopes(db_, {e}).ok());
  EXPECT_EQ(scalar(db_, "SELECT flags FROM envelopes"), 1 + 4 + 16 + 64);
  EXPECT_TRUE(page(db_).empty());
  // The row is no longer listed, so its recipients have to be read by SQL.
  auto to = db_.prepare("SELECT to_json FROM envelopes");
  ASSERT_TRUE(to->step().value());
  EXPECT_EQ(to->column_text(0), R"([{"name":"Bo","address":"bo@example.com"},{"name":"","address":"cy@example.com"}])");
}

TEST_F(CacheTest, PageIsNewestFirstWithinOneAccountAndFolder) {
  // The dates do not follow the UIDs, so the expected order 4, 2, 3, 1 can come only from the
  // dates 400, 300, 200, 100.
  ASSERT_TRUE(upsert_envelopes(db_, {summary(1, 100), summary(2, 300), summary(3, 200), summary(4, 400)}).ok());
  // Dated 999, the rows of the other folder and the other account would head the Inbox page if
  // either filter let them through.
  Envelope other_folder = summary(9, 999);
  other_folder.folder = "Sent";
  Envelope other_account = summary(8, 999);
  other_account.account_id = "acct_2";
  ASSERT_TRUE(upsert_envelopes(db_, {other_folder, other_account}).ok());

  EXPECT_EQ(uids_of(page(db_)), (std::vector<std::uint32_t>{4, 2, 3, 1}));
  EXPECT_EQ(uids_of(page(db_, 2)), (std::vector<std::uint32_t>{4, 2}));
  EXPECT_TRUE(page(db_, 0).empty());
  EXPECT_EQ(uids_of(page(db_, 10, "Sent")), (std::vector<std::uint32_t>{9}));
  EXPECT_TRUE(page(db_, 10, "Archive").empty());
}

TEST_F(CacheTest, ConflictRefreshesFlagsAndOnlyANewPreview) {
  Envelope first = summary(5, 100, "A");
  first.preview = "p";
  first.flagged = true;
  ASSERT_TRUE(upsert_envelopes(db_, {first}).ok());

  // Stores UID 5 again with nearly everything changed. The flags are replaced as a whole, so
  // flagged is cleared and seen is set, while the subject, sender, date, size and thread keep
  // their first values. The empty preview does not erase "p".
  Envelope again = summary(5, 999, "B");
  again.from = {"Someone", "else@example.com"};
  again.size = 1;
  again.thread_id = "other";
  again.seen = true;
  ASSERT_TRUE(upsert_envelopes(db_, {again}).ok());

  Envelope expected = first;
  expected.flagged = false;
  expected.seen = true;
  EXPECT_EQ(page(db_), std::vector<Envelope>{expected});

  again.preview = "newer";
  ASSERT_TRUE(upsert_envelopes(db_, {again}).ok());
  EXPECT_EQ(page(db_)[0].preview, "newer");
  EXPECT_EQ(page(db_)[0].subject, "A");
}

TEST_F(CacheTest, UpsertIsAllOrNothing) {
  ASSERT_TRUE(upsert_envelopes(db_, {summary(1, 100)}).ok());
  // The trigger refuses the third row, after UID 1 was updated and UID 2 inserted. RAISE(ABORT)
  // undoes only its own statement and leaves the transaction open, so undoing the two earlier rows
  // is up to upsert_envelopes.
  exec_or_throw(db_, "CREATE TRIGGER refuse BEFORE INSERT ON envelopes WHEN NEW.uid = 3 "
                     "BEGIN SELECT RAISE(ABORT, 'refused uid 3'); END");
  Envelope changed = summary(1, 100);
  changed.seen = true;
  auto stored = upsert_envelopes(db_, {changed, summary(2, 200), summary(3, 300), summary(4, 400)});
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error(), "could not cache a message: refused uid 3");
  EXPECT_EQ(page(db_), std::vector<Envelope>{summary(1, 100)}) << "the earlier rows of the batch were rolled back";
  // A transaction left open would keep the write lock and make the next batch's own BEGIN fail.
  EXPECT_FALSE(db_.in_transaction());
  ASSERT_TRUE(upsert_envelopes(db_, {summary(2, 200)}).ok()) << "the connection is usable afterwards";
}

TEST_F(CacheTest, UnreadableToJsonGivesAnEmptyList) {
  // In turn: text that is not JSON, an object where a list belongs, an entry without an address,
  // and an entry that is a number. Each costs the row its recipients but not its place in the
  // page.
  for (auto to_json : {"'not json'", "'{\"name\":\"x\",\"address\":\"y\"}'", "'[{\"name\":\"x\"}]'", "'[1]'"}) {
    exec_or_throw(db_, "DELETE FROM envelopes");
    exec_or_throw(db_, std::string("INSERT INTO envelopes (account_id, folder, uid, subject, to_json) "
                                   "VALUES ('acct_1', 'INBOX', 1, 'still here', ") + to_json + ")");
    auto rows = page(db_);
    ASSERT_EQ(rows.size(), 1u) << to_json;
    EXPECT_TRUE(rows[0].to.empty()) << to_json;
    EXPECT_EQ(rows[0].subject, "still here");
  }
  exec_or_throw(db_, "UPDATE envelopes SET to_json = '[[\"Bo\",\"bo@x\"]]'");
  EXPECT_EQ(page(db_)[0].to, (std::vector<MessageContact>{{"Bo", "bo@x"}})) << "the pair form reads too";
}

TEST_F(CacheTest, FlagBitsReadIndependently) {
  struct Case {
    std::int64_t flags;
    bool seen, flagged, answered, draft, deleted, has_attachments, bulk;
  };
  // The bits are 1 seen, 2 flagged, 4 answered, 8 draft, 16 deleted, 32 attachments and 64 bulk.
  // So 96 is attachments and bulk, and 127 without 16 is 111, everything but deleted. In the last
  // case 2 and 8 give flagged and draft, and 128 and 1024 change nothing.
  const Case cases[] = {
      {0, false, false, false, false, false, false, false},
      {96, false, false, false, false, false, true, true},
      {127 & ~16, true, true, true, true, false, true, true},
      {2 | 8 | 128 | 1024, false, true, false, true, false, false, false},  // unknown bits ignored
  };
  // 16 (\Deleted) leaves the row out of the page altogether.
  for (const auto& c : cases) {
    exec_or_throw(db_, "DELETE FROM envelopes");
    exec_or_throw(db_, "INSERT INTO envelopes (account_id, folder, uid, flags) VALUES ('acct_1', 'INBOX', 1, " +
                           std::to_string(c.flags) + ")");
    // at(0) throws when the page is empty, so a row wrongly left out fails the test instead of
    // being read out of bounds.
    const Envelope e = page(db_).at(0);
    EXPECT_EQ(std::vector<bool>({e.seen, e.flagged, e.answered, e.draft, e.deleted, e.has_attachments, e.bulk}),
              std::vector<bool>({c.seen, c.flagged, c.answered, c.draft, c.deleted, c.has_attachments, c.bulk}))
        << c.flags;
  }
}

TEST_F(CacheTest, UnreadableRowFailsTheWholePage) {
  struct Case {
    const char* label;
    const char* values;
    const char* error;
  };
  // The index in each error counts the columns of the page query from 0, not those of the INSERT
  // below: size is third in the INSERT and index 8 in the error. Changing the order of the queried
  // columns changes these texts.
  const Case cases[] = {
      {"negative uid", "-1, 'x', 0, 0", "integer -1 out of range at index 0 (uid)"},
      {"uid above 32 bits", "4294967296, 'x', 0, 0", "integer 4294967296 out of range at index 0 (uid)"},
      {"size above 32 bits", "1, 'x', 4294967296, 0", "integer 4294967296 out of range at index 8 (size)"},
      {"text flags", "1, 'x', 0, 'many'", "invalid column type text at index 9 (flags)"},
      {"blob subject", "1, x'00', 0, 0", "invalid column type blob at index 3 (subject)"},
  };
  for (const auto& c : cases) {
    exec_or_throw(db_, "DELETE FROM envelopes");
    // A readable row stands beside the damaged one, so the test shows that the read fails as a
    // whole instead of returning UID 7 alone.
    ASSERT_TRUE(upsert_envelopes(db_, {summary(7, 100)}).ok());
    exec_or_throw(db_, std::string("INSERT INTO envelopes (uid, subject, size, flags, account_id, folder) VALUES (") +
                           c.values + ", 'acct_1', 'INBOX')");
    // Called directly because page() would count the expected error as a test failure.
    auto read = cached_envelopes(db_, "acct_1", "INBOX", 10);
    ASSERT_FALSE(read.ok()) << c.label;
    EXPECT_EQ(read.error(), c.error) << c.label;
  }
}

TEST_F(CacheTest, UpdateCachedFlagsChangesOnlyTheGivenBits) {
  Envelope a = summary(1, 100);
  a.flagged = true;  // flags 2
  Envelope b = summary(2, 200);
  b.seen = b.flagged = b.bulk = true;  // flags 67
  ASSERT_TRUE(upsert_envelopes(db_, {a, b}).ok());

  // The two optional values are seen and then flagged, and nullopt leaves that bit as it is. UID 1
  // goes from 2 to 3, keeping its flag.
  ASSERT_TRUE(update_cached_flags(db_, "acct_1", "INBOX", {1, 99}, true, std::nullopt).ok());
  EXPECT_EQ(scalar(db_, "SELECT flags FROM envelopes WHERE uid = 1"), 3);
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM envelopes"), 2) << "a UID without a row is passed over";

  // Clearing both bits takes 67 to 64, so the bulk bit survives.
  ASSERT_TRUE(update_cached_flags(db_, "acct_1", "INBOX", {2}, false, false).ok());
  EXPECT_EQ(scalar(db_, "SELECT flags FROM envelopes WHERE uid = 2"), 64);

  // Setting a bit that is already set changes nothing, so UID 1 stays at 3, while UID 2 goes from
  // 64 to 66.
  ASSERT_TRUE(update_cached_flags(db_, "acct_1", "INBOX", {1, 2}, std::nullopt, true).ok());
  EXPECT_EQ(scalar(db_, "SELECT flags FROM envelopes WHERE uid = 1"), 3);
  EXPECT_EQ(scalar(db_, "SELECT flags FROM envelopes WHERE uid = 2"), 66);

  ASSERT_TRUE(update_cached_flags(db_, "acct_1", "Sent", {1}, false, false).ok());
  EXPECT_EQ(scalar(db_, "SELECT flags FROM envelopes WHERE uid = 1"), 3) << "another folder's UID 1";
  ASSERT_TRUE(update_cached_flags(db_, "acct_1", "INBOX", {}, true, true).ok());
}

TEST_F(CacheTest, DeleteCachedMessageRemovesRowsAndBodies) {
  ASSERT_TRUE(upsert_envelopes(db_, {summary(1, 100), summary(2, 200), summary(3, 300)}).ok());
  for (std::uint32_t uid : {1u, 2u, 3u}) ASSERT_TRUE(store_body(db_, "acct_1", "INBOX", uid, "raw").ok());

  // The list is out of order and names UID 77, which has no row. Neither matters, and each stored
  // body goes together with its summary.
  ASSERT_TRUE(delete_cached_message(db_, "acct_1", "INBOX", {3, 1, 77}).ok());
  EXPECT_EQ(uids_of(page(db_)), std::vector<std::uint32_t>{2});
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM bodies"), 1);
  EXPECT_TRUE(load_cached_body(db_, "acct_1", "INBOX", 2).has_value());
  // An empty list deletes nothing here, the opposite of prune_folder_envelopes, where an empty
  // list keeps nothing.
  ASSERT_TRUE(delete_cached_message(db_, "acct_1", "INBOX", {}).ok());
  EXPECT_EQ(page(db_).size(), 1u);
}

TEST_F(CacheTest, DeleteCachedMessageLeavesEveryRowWhenOneDeleteFails) {
  ASSERT_TRUE(upsert_envelopes(db_, {summary(1, 100), summary(2, 200), summary(3, 300)}).ok());
  // Refusing UID 2 in the middle of the list shows whether the removals stand or fall together:
  // UIDs 1 and 3 must still be there afterwards.
  exec_or_throw(db_, "CREATE TRIGGER keep2 BEFORE DELETE ON envelopes WHEN OLD.uid = 2 "
                     "BEGIN SELECT RAISE(ABORT, 'uid 2 is kept'); END");
  auto gone = delete_cached_message(db_, "acct_1", "INBOX", {1, 2, 3});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "uid 2 is kept");
  EXPECT_EQ(uids_of(page(db_)), (std::vector<std::uint32_t>{3, 2, 1}));
  // A note left behind for a removal that failed would make a running refresh drop a message that
  // is still there.
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM local_changes"), 0) << "no removal is noted that did not happen";
}

TEST_F(CacheTest, PruneKeepsTheWindowOfOneFolder) {
  ASSERT_TRUE(upsert_envelopes(db_, {summary(1, 100), summary(2, 200), summary(3, 300), summary(4, 400)}).ok());
  Envelope sent = summary(2, 200);
  sent.folder = "Sent";
  ASSERT_TRUE(upsert_envelopes(db_, {sent}).ok());

  // The list names the UIDs to keep and the last argument is a bound, where 0 means none. UIDs 2
  // and 4 go, and UID 10 has no row and gets none. UID 2 in Sent stays, since only the named
  // folder is pruned.
  ASSERT_TRUE(prune_folder_envelopes(db_, "acct_1", "INBOX", {3, 1, 10}, 0).ok());
  EXPECT_EQ(uids_of(page(db_)), (std::vector<std::uint32_t>{3, 1}));
  EXPECT_EQ(page(db_, 10, "Sent").size(), 1u);

  // Rows from the bound on are left, whatever the list.
  ASSERT_TRUE(prune_folder_envelopes(db_, "acct_1", "INBOX", {}, 3).ok());
  EXPECT_EQ(uids_of(page(db_)), (std::vector<std::uint32_t>{3}));
  ASSERT_TRUE(prune_folder_envelopes(db_, "acct_1", "INBOX", {}, 0).ok());
  EXPECT_TRUE(page(db_).empty()) << "an empty list keeps none";
  ASSERT_TRUE(upsert_envelopes(db_, {summary(1, 100)}).ok());

  ASSERT_TRUE(delete_folder_envelopes(db_, "acct_1", "INBOX").ok());
  EXPECT_TRUE(page(db_).empty());
  EXPECT_EQ(page(db_, 10, "Sent").size(), 1u);
}

TEST_F(CacheTest, TextsWithQuotesAndSqlAreStoredAsText) {
  Envelope e = summary(1, 100, "'); DROP TABLE envelopes; --");
  e.account_id = "acct_1";
  // Joined into the SQL, this folder name would match every folder. Bound as a value it is only a
  // name, so the row is found under exactly this text and the Inbox stays empty.
  e.folder = "INBOX' OR '1'='1";
  ASSERT_TRUE(upsert_envelopes(db_, {e}).ok());
  auto read = cached_envelopes(db_, "acct_1", "INBOX' OR '1'='1", 10);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, std::vector<Envelope>{e});
  EXPECT_TRUE(page(db_).empty());
}

}  // namespace
}  // namespace tovra
