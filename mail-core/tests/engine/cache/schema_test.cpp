#include "engine/cache/schema.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "cache_fixture.hpp"
#include "engine/cache/envelopes.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using testing::CacheTest;
using testing::scalar;

// Names come back as "type name" in the order of creation, which is the rowid order of
// sqlite_master, so a reordered schema shows as well as a missing table. SQLite's own objects,
// such as the automatic indexes behind primary keys, are filtered out by their sqlite_ prefix. The
// check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a function that returns
// a value.
std::vector<std::string> schema_objects(CacheConnection& db) {
  auto s = db.prepare("SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid");
  EXPECT_TRUE(s.ok());
  std::vector<std::string> names;
  while (s->step().value()) names.push_back(s->column_text(0));
  return names;
}

// The whole list is compared, so a table or index added to the schema must be added here at its
// place in the creation order, and the total of 18 in the reopening test must change with it.
TEST_F(CacheTest, NewFileGetsThirteenTablesAndFiveIndexesInOrder) {
  const std::vector<std::string> expected = {
      "table envelopes", "index envelopes_by_date", "index envelopes_by_thread", "table bodies",
      "table folder_state", "table pop_seen", "index pop_seen_by_uid", "table contacts", "table events",
      "index events_by_start", "table auto_replied", "table known_folders", "table left_marked",
      "table local_changes", "index local_changes_by_folder", "table account_versions", "table cleared_folders",
      "table cli_listings"};
  EXPECT_EQ(schema_objects(db_), expected);
  EXPECT_TRUE(std::filesystem::exists(config_dir() / "mail-cache.db"));
}

// The journal mode is kept in the database file, but synchronous and busy_timeout belong to the
// connection and have to be set again at each opening. The timeout is in milliseconds, so a locked
// database is waited for up to five seconds.
TEST_F(CacheTest, ConnectionSettings) {
  auto s = db_.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(s.ok() && s->step().value());
  EXPECT_EQ(s->column_text(0), "wal");
  EXPECT_EQ(scalar(db_, "PRAGMA synchronous"), 1) << "NORMAL";
  EXPECT_EQ(scalar(db_, "PRAGMA busy_timeout"), 5000);
}

// The inserts name little more than the keys, so everything else comes from the column defaults.
// Those of `envelopes` must agree with the member defaults of Envelope, because the row read back
// is compared with an Envelope in which only the three key fields are set.
TEST_F(CacheTest, ColumnDefaults) {
  testing::exec_or_throw(db_, "INSERT INTO envelopes (account_id, folder, uid) VALUES ('a', 'INBOX', 1);"
                              "INSERT INTO folder_state (account_id, folder) VALUES ('a', 'INBOX');"
                              "INSERT INTO contacts (account_id, address) VALUES ('a', 'x@y')");
  auto page = cached_envelopes(db_, "a", "INBOX", 10);
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_EQ(page->size(), 1u);
  Envelope expected;
  expected.account_id = "a";
  expected.folder = "INBOX";
  expected.uid = 1;
  EXPECT_EQ((*page)[0], expected);
  // One query covers five columns: with each default at zero the sum is zero.
  EXPECT_EQ(scalar(db_, "SELECT uid_validity + uid_next + total + unseen + synced_at FROM folder_state"), 0);
  // A contact inserted without a count starts at one, not at zero.
  EXPECT_EQ(scalar(db_, "SELECT seen_count FROM contacts"), 1);
  EXPECT_EQ(scalar(db_, "SELECT last_seen FROM contacts"), 0);
}

// The first statement has to write NULL outright, because `subject` has a default that would fill
// in for a column left out. The others leave out a column that has no default, for instance `uid`
// in the `pop_seen` insert, which SQLite treats as NULL. Only the start of the message is
// compared, as the rest names the table and column.
TEST_F(CacheTest, EveryColumnIsRequired) {
  for (auto sql : {"INSERT INTO envelopes (account_id, folder, uid, subject) VALUES ('a', 'INBOX', 1, NULL)",
                   "INSERT INTO bodies (account_id, folder, uid, raw) VALUES ('a', 'INBOX', 1, x'00')",
                   "INSERT INTO events (account_id, uid, json, starts_at) VALUES ('a', 'u', '{}', 0)",
                   "INSERT INTO auto_replied (account_id, address) VALUES ('a', 'x@y')",
                   "INSERT INTO known_folders (account_id, folders) VALUES ('a', '[]')",
                   "INSERT INTO left_marked (account_id, folder, uids) VALUES ('a', 'INBOX', '[]')",
                   "INSERT INTO pop_seen (account_id, uidl) VALUES ('a', 'u')"}) {
    auto done = db_.exec(sql);
    ASSERT_FALSE(done.ok()) << sql;
    EXPECT_TRUE(done.error().starts_with("NOT NULL constraint failed")) << done.error();
  }
}

// The inner block closes the first connection, so the row must come from the file. The later two
// connections are open together, which shows that applying the schema again neither fails nor adds
// objects while another connection has the file.
TEST(CacheOpen, ReopeningKeepsRowsAndChangesNothing) {
  testing::TempDir dir;
  {
    auto db = testing::open_or_throw(dir.path());
    testing::exec_or_throw(db, "INSERT INTO envelopes (account_id, folder, uid, subject) VALUES ('a', 'INBOX', 7, 'kept')");
  }
  auto db = testing::open_or_throw(dir.path());
  auto second = testing::open_or_throw(dir.path());  // and once more while the first is open
  EXPECT_EQ(schema_objects(db).size(), 18u);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM envelopes WHERE subject = 'kept'"), 1);
}

// Takes one file through three states: version 0 with the tables present, which is accepted and
// stamped with the current number; the current version, in which a row is stored; and one above
// the current version, which is refused with both numbers in the message.
TEST(CacheOpen, LayoutVersionIsRecordedAndANewerFileRefused) {
  testing::TempDir dir;
  {
    // A file made before the version was kept: the tables, version 0.
    auto db = testing::open_or_throw(dir.path());
    testing::exec_or_throw(db, "PRAGMA user_version = 0");
  }
  {
    auto db = testing::open_or_throw(dir.path());
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), kCacheSchemaVersion);
    testing::exec_or_throw(db, "INSERT INTO envelopes (account_id, folder, uid) VALUES ('a', 'INBOX', 1)");
    testing::exec_or_throw(db, "PRAGMA user_version = " + std::to_string(kCacheSchemaVersion + 1));
  }
  auto newer = open_cache(dir.path());
  ASSERT_FALSE(newer.ok());
  EXPECT_EQ(newer.error(), "could not prepare the local cache: it was made by a newer version of the program (layout " +
                               std::to_string(kCacheSchemaVersion + 1) + ", this program knows " +
                               std::to_string(kCacheSchemaVersion) + ")");
  // The cache's own opening refuses this file by now, so the row is counted through the plain
  // SQLite interface, which does not care about the layout number.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "mail-cache.db").c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM envelopes", -1, &count, nullptr);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 1) << "the newer file is left as it was";
  // The statement goes before the connection, because sqlite3_close refuses to close while a
  // prepared statement is left.
  sqlite3_finalize(count);
  sqlite3_close(raw);
}

TEST(CacheOpen, AFileOfAnOlderLayoutGetsTheTablesAddedSinceAndKeepsItsRows) {
  // Layout 1 had no folder list, layout 2 no marks left on the server,
  // layout 3 no record of local changes, layout 4 no account versions or
  // cleared folders, layout 5 no listings of tovramail's own.
  for (const char* older : {"DROP TABLE known_folders; DROP TABLE left_marked; DROP TABLE local_changes; "
                            "PRAGMA user_version = 1;",
                            "DROP TABLE left_marked; DROP TABLE local_changes; PRAGMA user_version = 2;",
                            "DROP TABLE local_changes; PRAGMA user_version = 3;",
                            "DROP TABLE account_versions; DROP TABLE cleared_folders; PRAGMA user_version = 4;",
                            "DROP TABLE cli_listings; PRAGMA user_version = 5;"}) {
    // Each round starts from a fresh file. The scripts drop only some of the later tables, so the
    // upgrade also meets tables that exist already: the one for layout 1 leaves `account_versions`
    // and `cli_listings` in place.
    testing::TempDir dir;
    {
      auto db = testing::open_or_throw(dir.path());
      // Each script ends with a semicolon, so the insert can simply be appended to it.
      testing::exec_or_throw(db, std::string(older) +
                                     "INSERT INTO envelopes (account_id, folder, uid) VALUES ('a', 'INBOX', 1)");
    }
    auto db = testing::open_or_throw(dir.path());
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), kCacheSchemaVersion) << older;
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM known_folders"), 0) << older;
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM left_marked"), 0) << older;
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM local_changes"), 0) << older;
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM account_versions"), 0) << older;
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM cleared_folders"), 0) << older;
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM cli_listings"), 0) << older;
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM envelopes"), 1) << older;
  }
}

// Maps "account uidl" to the number, so ('p', 'first', 1) becomes {"p first", 1} and the
// comparison does not depend on row order. The loop tests `rows` itself because a failed EXPECT
// does not leave the function.
std::map<std::string, std::int64_t> pop_numbers(CacheConnection& db) {
  std::map<std::string, std::int64_t> numbers;
  auto rows = db.prepare("SELECT account_id || ' ' || uidl, uid FROM pop_seen");
  EXPECT_TRUE(rows.ok());
  while (rows && rows->step().value()) numbers[rows->column_text(0)] = rows->column_int64(1);
  return numbers;
}

// Up to layout 3 two fetches of one POP3 account could give two messages one
// number. The upgrade keeps what is stored under it with the row recorded
// first and forgets the others, so that they are downloaded again.
TEST(CacheOpen, POP3MessagesSharingANumberAreForgottenBesideTheFirstWhenAnOlderFileIsUpgraded) {
  testing::TempDir dir;
  {
    auto db = testing::open_or_throw(dir.path());
    // The unique index has to go first, or it would refuse the shared numbers. In account p,
    // 'second', 'raced' and 'raced again' all hold 2 and only 'second' stays. 'other account' also
    // holds 2 but stays, since numbers are unique per account, while 'raced too' comes after it in
    // q and goes.
    testing::exec_or_throw(db,
                           "DROP INDEX pop_seen_by_uid; PRAGMA user_version = 3;"
                           "INSERT INTO pop_seen (account_id, uidl, uid) VALUES "
                           "('p', 'first', 1), ('p', 'second', 2), ('p', 'raced', 2), ('p', 'raced again', 2),"
                           "('p', 'third', 3), ('q', 'other account', 2), ('q', 'raced too', 2);"
                           "INSERT INTO bodies (account_id, folder, uid, raw, fetched_at) VALUES ('p', 'INBOX', 2, 'x', 0)");
  }
  auto db = testing::open_or_throw(dir.path());
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), kCacheSchemaVersion);
  EXPECT_EQ(pop_numbers(db), (std::map<std::string, std::int64_t>{
                                 {"p first", 1}, {"p second", 2}, {"p third", 3}, {"q other account", 2}}));
  EXPECT_EQ(scalar(db, "SELECT uid FROM bodies"), 2);
  // Number 3 is held by 'third', so this insert fails only if the upgrade has put the dropped
  // index back.
  auto again = db.exec("INSERT INTO pop_seen (account_id, uidl, uid) VALUES ('p', 'new', 3)");
  ASSERT_FALSE(again.ok()) << "the index refuses a number given already";
  EXPECT_EQ(again.error(), "UNIQUE constraint failed: pop_seen.account_id, pop_seen.uid");
}

// The layout-4 upgrade gave such messages new numbers instead, above those of
// messages recorded after them, with nothing stored under them: they are
// forgotten now. A message deleted here (nothing stored, number in order)
// and one stored under a number out of order keep their rows.
TEST(CacheOpen, POP3MessagesAnEarlierUpgradeRenumberedAreForgotten) {
  testing::TempDir dir;
  {
    auto db = testing::open_or_throw(dir.path());
    // No account has a number twice here, so the index can stay. 'renumbered' holds 6, is followed
    // in p by 2 and 3, and has no body or envelope, so it goes. 'kept out of order' holds 9 before
    // 1, but its envelope saves it. 'deleted here' holds 2 with nothing stored and stays: the
    // later rows of p are 3 and 8, and the later 1 belongs to q.
    testing::exec_or_throw(db,
                           "PRAGMA user_version = 4;"
                           "INSERT INTO pop_seen (account_id, uidl, uid) VALUES "
                           "('p', 'first', 1), ('p', 'renumbered', 6), ('p', 'deleted here', 2), ('p', 'third', 3),"
                           "('q', 'kept out of order', 9), ('q', 'after', 1), ('p', 'newest', 8),"
                           " ('r', 'only', 5);"
                           "INSERT INTO bodies (account_id, folder, uid, raw, fetched_at) VALUES "
                           "('p', 'INBOX', 1, 'a', 0), ('p', 'INBOX', 3, 'c', 0), ('p', 'INBOX', 8, 'h', 0),"
                           "('q', 'INBOX', 1, 'q', 0);"
                           "INSERT INTO envelopes (account_id, folder, uid) VALUES ('q', 'INBOX', 9)");
  }
  auto db = testing::open_or_throw(dir.path());
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), kCacheSchemaVersion);
  EXPECT_EQ(pop_numbers(db), (std::map<std::string, std::int64_t>{{"p first", 1},
                                                                   {"p deleted here", 2},
                                                                   {"p third", 3},
                                                                   {"p newest", 8},
                                                                   {"q kept out of order", 9},
                                                                   {"q after", 1},
                                                                   {"r only", 5}}));
  // All four bodies inserted above remain, as the upgrade drops only numbers with nothing stored
  // under them.
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM bodies"), 4);
}

TEST(CacheOpen, CreatesMissingParentFolders) {
  testing::TempDir dir;
  // None of the three nested folders exists beforehand, so the whole chain has to be made before
  // SQLite can create the file.
  auto opened = open_cache(dir.path() / "a" / "b" / "c");
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "a" / "b" / "c" / "mail-cache.db"));
}

// Three obstacles at three stages, each with its own message: the folder, the opening of the file
// and the applying of the schema.
TEST(CacheOpen, Failures) {
  testing::TempDir dir;

  // A file where the folder should be: said so, with the path.
  testing::write_file(dir / "taken", "x");
  auto folder = open_cache(dir / "taken");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "the configuration folder " + (dir / "taken").string() + " is a file, not a folder");

  // A folder where the database file should be: the cache's path and why.
  std::filesystem::create_directories(dir / "dir-db" / "mail-cache.db");
  auto unopenable = open_cache(dir / "dir-db");
  ASSERT_FALSE(unopenable.ok());
  // The reason is taken from the standard library's text for the error code, so the comparison
  // holds where the platform words it differently.
  EXPECT_EQ(unopenable.error(), "could not open the mail cache " + (dir / "dir-db" / "mail-cache.db").string() +
                                    ": " + std::make_error_code(std::errc::is_a_directory).message());

  // Not a database at all: the schema cannot be applied.
  testing::write_file(dir / "junk" / "mail-cache.db", std::string(4096, 'j'));
  // SQLite reads the header only when the first statement needs it, so opening this file succeeds
  // and the failure is reported as one of preparing the cache.
  auto junk = open_cache(dir / "junk");
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.error(), "could not prepare the local cache: file is not a database");
  EXPECT_EQ(testing::read_file(dir / "junk" / "mail-cache.db"), std::string(4096, 'j')) << "left untouched";
}

TEST(CacheOpen, RelativePathIsAFileNameNeverAUri) {
  testing::TempDir dir;
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Read as a URI, this relative name would open a database in memory.
  auto opened = open_cache("file:x?mode=memory");
  // The working directory belongs to the whole process, so it is put back before the assertions: a
  // failing ASSERT returns at once and would leave later tests in the temporary folder.
  std::filesystem::current_path(before);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "file:x?mode=memory" / "mail-cache.db"));
}

}  // namespace
}  // namespace tovra
