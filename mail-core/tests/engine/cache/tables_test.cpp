// bodies, folder_state, pop_seen, auto_replied, events and the removal of an
// account's rows.
#include <gtest/gtest.h>

#include "cache_fixture.hpp"
#include "engine/cache/cache.hpp"

namespace tovra {
namespace {

using testing::CacheTest;
using testing::exec_or_throw;
using testing::scalar;

// Whole seconds since the epoch, the unit of the time stamps the cache writes. Tests read it
// before and after a call and expect the stamp between the two, so a second that ticks over does
// no harm.
std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST_F(CacheTest, BodiesStoreAnyBytes) {
  // The explicit length carries the bytes behind the NUL into the string, and the two high bytes
  // after it are not valid UTF-8. A body treated as text anywhere on the way would come back cut
  // or changed.
  const std::string binary("From: a\r\n\r\n\0\xff\x80 end", 17);
  ASSERT_TRUE(store_body(db_, "a", "INBOX", 1, binary).ok());
  ASSERT_TRUE(store_body(db_, "a", "INBOX", 2, "").ok());
  EXPECT_EQ(load_cached_body(db_, "a", "INBOX", 1), binary);
  // An empty body that was stored is a hit. Only a missing row gives nullopt, so callers can tell
  // an empty message from one not yet fetched.
  EXPECT_EQ(load_cached_body(db_, "a", "INBOX", 2), std::string());
  EXPECT_EQ(load_cached_body(db_, "a", "INBOX", 3), std::nullopt);
  EXPECT_EQ(load_cached_body(db_, "a", "Sent", 1), std::nullopt);

  // Account, folder and uid together identify a body: storing the same three again overwrites the
  // row, and the count stays at 2.
  ASSERT_TRUE(store_body(db_, "a", "INBOX", 1, "replaced").ok());
  EXPECT_EQ(load_cached_body(db_, "a", "INBOX", 1), "replaced");
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM bodies"), 2);
}

TEST_F(CacheTest, BodyThatIsNotABlobOrAFailingQueryIsAMiss) {
  // The value is inserted as TEXT by hand, since store_body would write a blob. Loading treats the
  // wrong type like an absent row.
  exec_or_throw(db_, "INSERT INTO bodies VALUES ('a', 'INBOX', 1, 'text, not a blob', 0)");
  EXPECT_EQ(load_cached_body(db_, "a", "INBOX", 1), std::nullopt);
  exec_or_throw(db_, "DROP TABLE bodies");
  EXPECT_EQ(load_cached_body(db_, "a", "INBOX", 1), std::nullopt);
  // Reading and writing differ when the table is gone: a load is a plain miss, while a store
  // reports the failure.
  EXPECT_FALSE(store_body(db_, "a", "INBOX", 1, "x").ok());
}

TEST_F(CacheTest, BodyStampAndTrimKeepTheNewest) {
  const std::int64_t before = now();
  ASSERT_TRUE(store_body(db_, "a", "INBOX", 1, "x").ok());
  EXPECT_GE(scalar(db_, "SELECT fetched_at FROM bodies"), before);
  EXPECT_LE(scalar(db_, "SELECT fetched_at FROM bodies"), now());

  for (std::uint32_t uid = 2; uid <= 5; ++uid) ASSERT_TRUE(store_body(db_, "a", "INBOX", uid, "x").ok());
  // The rows were all stored within moments, so their stamps are spread by hand: uid 1 gets 990,
  // uid 2 gets 980, down to 950 for uid 5.
  exec_or_throw(db_, "UPDATE bodies SET fetched_at = 1000 - uid * 10");  // uid 1 newest … uid 5 oldest
  ASSERT_TRUE(trim_bodies(db_, 2).ok());
  // Keeping two leaves uids 1 and 2. Joined without a separator they read as the number 12, so one
  // scalar checks both which rows are left and how many.
  EXPECT_EQ(scalar(db_, "SELECT group_concat(uid, '') FROM (SELECT uid FROM bodies ORDER BY uid)"), 12);

  // A downloaded POP3 message's body cannot be fetched again: never trimmed.
  ASSERT_TRUE(store_body(db_, "pop", "INBOX", 7, "only copy").ok());
  // The pop_seen row marks uid 7 of this account as a downloaded message. The copy stored next for
  // account a has the same folder and uid but no such row.
  ASSERT_TRUE(record_pop_seen(db_, "pop", "uidl-7", 7).ok());
  ASSERT_TRUE(store_body(db_, "a", "INBOX", 7, "imap copy").ok());
  // Makes both copies of uid 7 the oldest bodies, first in line for trimming. Only the one without
  // a pop_seen row may go.
  exec_or_throw(db_, "UPDATE bodies SET fetched_at = 1 WHERE uid = 7");
  ASSERT_TRUE(trim_bodies(db_, 2).ok());
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM bodies WHERE account_id = 'pop'"), 1);
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM bodies WHERE account_id = 'a' AND uid = 7"), 0);

  ASSERT_TRUE(delete_folder_bodies(db_, "a", "INBOX").ok());
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM bodies WHERE account_id = 'a'"), 0);
}

TEST_F(CacheTest, FolderStateSaveReplaceAndLoad) {
  // Two layers: the Result tells whether the query worked, the optional inside it whether the
  // folder has a row. A folder never synced is a success without a value.
  auto none = load_folder_state(db_, "a", "INBOX");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  const std::int64_t before = now();
  ASSERT_TRUE(save_folder_state(db_, "a", "INBOX", 10, 20, 30, 4).ok());
  // The second save overwrites the first, as the single row below confirms. 4294967295 is the
  // largest 32-bit unsigned value and would come back wrong if it passed through a signed 32-bit
  // integer.
  ASSERT_TRUE(save_folder_state(db_, "a", "INBOX", 11, 4294967295u, 31, 0).ok());
  auto loaded = load_folder_state(db_, "a", "INBOX");
  ASSERT_TRUE(loaded.ok() && loaded->has_value());
  const FolderState state = **loaded;
  EXPECT_EQ(state.uid_validity, 11u);
  EXPECT_EQ(state.uid_next, 4294967295u);
  EXPECT_EQ(state.total, 31u);
  EXPECT_EQ(state.unseen, 0u);
  EXPECT_GE(state.synced_at, before);
  EXPECT_LE(state.synced_at, now());
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM folder_state"), 1);
  EXPECT_FALSE(load_folder_state(db_, "a", "Sent")->has_value());
}

TEST_F(CacheTest, PopSeenGivesRisingUidsPerAccount) {
  EXPECT_EQ(*next_pop_uid(db_, "p"), 1u);
  ASSERT_TRUE(record_pop_seen(db_, "p", "uidl-a", 1).ok());
  ASSERT_TRUE(record_pop_seen(db_, "p", "num-7", 5).ok());
  // The next uid is the account's highest plus one, 5 + 1 = 6, not the number of rows plus one,
  // which would be 3. Account q has no rows and starts at 1.
  EXPECT_EQ(*next_pop_uid(db_, "p"), 6u);
  EXPECT_EQ(*next_pop_uid(db_, "q"), 1u);

  EXPECT_TRUE(*pop_already_seen(db_, "p", "uidl-a"));
  EXPECT_FALSE(*pop_already_seen(db_, "p", "uidl-b"));
  EXPECT_FALSE(*pop_already_seen(db_, "q", "uidl-a"));

  // The first uid given to a message stands: the call succeeds, but 99 is dropped and the row
  // still says 1.
  ASSERT_TRUE(record_pop_seen(db_, "p", "uidl-a", 99).ok()) << "recorded twice: ignored";
  EXPECT_EQ(scalar(db_, "SELECT uid FROM pop_seen WHERE uidl = 'uidl-a'"), 1);
}

TEST_F(CacheTest, AutoRepliedPerAccount) {
  ASSERT_TRUE(record_auto_reply(db_, "a", "x@example.com", 100).ok());
  // Unlike a repeated pop_seen record, a second reply to the same address overwrites the time, so
  // the row ends at 200.
  ASSERT_TRUE(record_auto_reply(db_, "a", "x@example.com", 200).ok());
  ASSERT_TRUE(record_auto_reply(db_, "b", "x@example.com", 100).ok());
  EXPECT_TRUE(*already_auto_replied(db_, "a", "x@example.com"));
  EXPECT_FALSE(*already_auto_replied(db_, "a", "y@example.com"));
  EXPECT_EQ(scalar(db_, "SELECT replied_at FROM auto_replied WHERE account_id = 'a'"), 200);

  ASSERT_TRUE(clear_auto_replied(db_, "a").ok());
  EXPECT_FALSE(*already_auto_replied(db_, "a", "x@example.com"));
  EXPECT_TRUE(*already_auto_replied(db_, "b", "x@example.com"));
  // Clearing an account that has no rows is a success, not an error.
  ASSERT_TRUE(clear_auto_replied(db_, "nobody").ok());
}

// A failed query marks the test as failed and gives an empty list, so callers can compare the
// result without checking it first.
std::vector<std::string> window(CacheConnection& db, std::int64_t from, std::int64_t to) {
  auto found = events_in_window(db, from, to);
  EXPECT_TRUE(found.ok()) << found.error();
  return found.ok() ? *found : std::vector<std::string>{};
}

TEST_F(CacheTest, EventsReplacedPerAccountAndReadByOverlap) {
  // A row is uid, JSON text, start and end. The cache hands the text back as it was stored without
  // parsing it, which is why strings such as json-e1 serve below.
  ASSERT_TRUE(replace_account_events(db_, "a", {{"old", R"({"uid":"old"})", 0, 10}}).ok());
  ASSERT_TRUE(replace_account_events(db_, "a",
                                     {{"e2", "json-e2", 200, 300}, {"e1", "json-e1", 100, 150}, {"e3", "json-e3", 400, 500}})
                  .ok());
  // The same uid e1 under another account is a separate event: neither replaces the other.
  ASSERT_TRUE(replace_account_events(db_, "b", {{"e1", "json-b1", 150, 160}}).ok());

  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM events WHERE uid = 'old'"), 0);
  EXPECT_EQ(window(db_, 150, 400), (std::vector<std::string>{"json-e1", "json-b1", "json-e2", "json-e3"}))
      << "both bounds inclusive, every account, by start";
  // One second in from either side, e1, which ended at 150, and e3, which starts at 400, both drop
  // out.
  EXPECT_EQ(window(db_, 151, 399), (std::vector<std::string>{"json-b1", "json-e2"}));
  EXPECT_TRUE(window(db_, 600, 700).empty());

  // An empty list is a valid replacement and removes all of b's events; the three of account a
  // stay.
  ASSERT_TRUE(replace_account_events(db_, "b", {}).ok());
  EXPECT_EQ(window(db_, 0, 1000).size(), 3u);
}

TEST_F(CacheTest, FailedEventReplacementKeepsTheOldEvents) {
  ASSERT_TRUE(replace_account_events(db_, "a", {{"e1", "json-e1", 100, 150}}).ok());
  // The trigger lets e2 in and refuses the row after it, so the failure comes half-way through the
  // replacement.
  exec_or_throw(db_, "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.uid = 'bad' "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto replaced = replace_account_events(db_, "a", {{"e2", "json-e2", 1, 2}, {"bad", "x", 1, 2}});
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error(), "refused");
  // RAISE(ABORT) undoes only the insert that hit it. That e1 is back and e2 is gone means the
  // whole replacement was one transaction and was rolled back.
  EXPECT_EQ(window(db_, 0, 1000), std::vector<std::string>{"json-e1"});
  EXPECT_FALSE(db_.in_transaction());
}

TEST_F(CacheTest, DeleteAccountRowsEmptiesEveryTableOfThatAccountOnly) {
  // Gives both accounts one row in each of the eleven tables. A new table with rows per account
  // belongs both here and in the list of names below, or its removal goes unchecked.
  for (auto account : {"gone", "kept"}) {
    const std::string a = account;
    exec_or_throw(db_, "INSERT INTO envelopes (account_id, folder, uid) VALUES ('" + a + "', 'INBOX', 1);"
                       "INSERT INTO bodies VALUES ('" + a + "', 'INBOX', 1, x'00', 0);"
                       "INSERT INTO folder_state (account_id, folder) VALUES ('" + a + "', 'INBOX');"
                       "INSERT INTO pop_seen VALUES ('" + a + "', 'u', 1);"
                       "INSERT INTO contacts (account_id, address) VALUES ('" + a + "', 'x@y');"
                       "INSERT INTO events VALUES ('" + a + "', 'e', '{}', 0, 0);"
                       "INSERT INTO auto_replied VALUES ('" + a + "', 'x@y', 0);"
                       "INSERT INTO known_folders VALUES ('" + a + "', '[]', 0);"
                       "INSERT INTO left_marked VALUES ('" + a + "', 'INBOX', 1, '[1]');"
                       "INSERT INTO local_changes (account_id, folder, uid, made_at) VALUES ('" + a + "', 'INBOX', 1, 0);"
                       "INSERT INTO cleared_folders VALUES ('" + a + "', 'INBOX')");
  }
  ASSERT_TRUE(delete_account_rows(db_, "gone").ok());
  for (auto table : {"envelopes", "bodies", "folder_state", "pop_seen", "contacts", "events", "auto_replied",
                     "known_folders", "left_marked", "local_changes", "cleared_folders"}) {
    EXPECT_EQ(scalar(db_, std::string("SELECT COUNT(*) FROM ") + table + " WHERE account_id = 'gone'"), 0) << table;
    // The count must be exactly 1: a delete without its account condition would empty the kept
    // account's rows too.
    EXPECT_EQ(scalar(db_, std::string("SELECT COUNT(*) FROM ") + table + " WHERE account_id = 'kept'"), 1) << table;
  }
}

TEST_F(CacheTest, DeleteAccountRowsStopsAtTheFirstFailure) {
  // With pop_seen dropped, its delete fails between two tables that still hold a row: envelopes is
  // emptied before it, contacts would come after.
  exec_or_throw(db_, "INSERT INTO envelopes (account_id, folder, uid) VALUES ('a', 'INBOX', 1);"
                     "INSERT INTO contacts (account_id, address) VALUES ('a', 'x@y');"
                     "DROP TABLE pop_seen");
  auto deleted = delete_account_rows(db_, "a");
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error(), "no such table: pop_seen");
  // Rows deleted before the failure stay deleted: the function does not undo them itself.
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM envelopes"), 0);
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM contacts"), 1) << "tables after the failure are not reached";
}

}  // namespace
}  // namespace tovra
