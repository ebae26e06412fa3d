/*
 * Checks how senders seen in mail are counted per account and address, and how those counts then
 * rank the suggestions for a typed needle. The tests write through record_contact_seen or its
 * batch form, or by plain SQL where exact counts matter. They read back either the raw table,
 * through sighting and contacts_table, or the ranked list, through suggest. Most use the fixture's
 * single fresh database, while the batch test fills two databases from the same input and compares
 * them.
 */
#include "engine/cache/contacts.hpp"

#include <gtest/gtest.h>

#include "cache_fixture.hpp"

namespace tovra {
namespace {

using testing::CacheTest;
using testing::scalar;

struct Sighting {
  std::string name;
  std::int64_t seen_count;
  std::int64_t last_seen;
};

// Looks the address up exactly as given, so callers pass it already folded. A missing row comes
// back with a count of 0, which lets a test assert that an address was not stored.
Sighting sighting(CacheConnection& db, std::string_view account, std::string_view address) {
  auto s = db.prepare("SELECT name, seen_count, last_seen FROM contacts WHERE account_id = ?1 AND address = ?2");
  s->bind(1, account).bind(2, address);
  auto row = s->step();
  if (!row.ok() || !row.value()) return {"<none>", 0, 0};
  return {s->column_text(0), s->column_int64(1), s->column_int64(2)};
}

TEST_F(CacheTest, RecordContactSeenFoldsTheAddressAndCounts) {
  // Spaces and the tab around the address are trimmed and its capitals lowered before it becomes
  // the key, so the differently written addresses below all land on this row.
  ASSERT_TRUE(record_contact_seen(db_, "a", "  Ann Lee ", "  Ann.Lee@Example.COM\t", 200).ok());
  auto first = sighting(db_, "a", "ann.lee@example.com");
  EXPECT_EQ(first.name, "Ann Lee");
  EXPECT_EQ(first.seen_count, 1);
  EXPECT_EQ(first.last_seen, 200);

  // An older sighting without a name: counted, but the time and name stay.
  ASSERT_TRUE(record_contact_seen(db_, "a", " ", "ANN.LEE@example.com", 100).ok());
  auto second = sighting(db_, "a", "ann.lee@example.com");
  EXPECT_EQ(second.name, "Ann Lee");
  EXPECT_EQ(second.seen_count, 2);
  EXPECT_EQ(second.last_seen, 200);

  ASSERT_TRUE(record_contact_seen(db_, "a", "Ann L.", "ann.lee@example.com", 300).ok());
  auto third = sighting(db_, "a", "ann.lee@example.com");
  EXPECT_EQ(third.name, "Ann L.");
  EXPECT_EQ(third.last_seen, 300);

  // Per account; non-ASCII letters are not folded.
  ASSERT_TRUE(record_contact_seen(db_, "b", "", "ÅSA@Example.com", 1).ok());
  // Only the ASCII letters are lowered: "ÅSA" is stored as "Åsa", so a lookup with a small "å"
  // finds no row.
  EXPECT_EQ(sighting(db_, "b", "Åsa@example.com").seen_count, 1);
  EXPECT_EQ(sighting(db_, "b", "åsa@example.com").seen_count, 0);
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM contacts"), 2);
}

// A blank address is not an error: the call succeeds and stores nothing, so one bad sender cannot
// fail its caller.
TEST_F(CacheTest, RecordContactSeenIgnoresABlankAddress) {
  for (auto blank : {"", "   ", "\t\n"}) ASSERT_TRUE(record_contact_seen(db_, "a", "Name", blank, 1).ok());
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM contacts"), 0);
}

// One line of text per row, ordered by account and address, so two tables compare equal whatever
// order their rows were inserted in.
std::string contacts_table(CacheConnection& db) {
  auto s = db.prepare("SELECT account_id, address, name, seen_count, last_seen FROM contacts ORDER BY 1, 2");
  std::string out;
  for (auto row = s->step(); row.ok() && row.value(); row = s->step()) {
    out += s->column_text(0) + "|" + s->column_text(1) + "|" + s->column_text(2) + "|" +
           std::to_string(s->column_int64(3)) + "|" + std::to_string(s->column_int64(4)) + "\n";
  }
  return out;
}

// Counting a sync's senders at once must leave the table exactly as counting
// them one by one does: counts add up, the latest time and the last
// non-empty name win, over rows already stored and new ones alike.
TEST(ContactSightings, AtOnceLeaveWhatOneByOneLeaves) {
  // The list repeats addresses within one batch, in different spellings and with times out of
  // order. Bob is stored at 900 and seen here at 10 and 500, so he ends with a count of 3, the
  // time 900 and the name "Bob", since the later empty name changes nothing. "Nobody" has a blank
  // address and leaves no row.
  const std::vector<ContactSighting> sightings = {
      {"Ann Lee", "ann@example.com", 300},  {" ", "ANN@Example.com ", 100},  {"", "new@example.com", 50},
      {"Bob", "  bob@example.com", 10},     {"  Ann L. ", "ann@example.com", 200}, {"Nobody", "   ", 999},
      {"", "bob@example.com", 500},         {"", "new@example.com", 40},      {"Zoë", "ZOË@example.com", 7},
  };
  testing::TempDir dir;
  CacheConnection one_by_one = testing::open_or_throw(dir.path() / "one");
  CacheConnection at_once = testing::open_or_throw(dir.path() / "once");
  for (CacheConnection* db : {&one_by_one, &at_once}) {
    // Already known: a named sender seen later than this sync's sightings, and
    // the same address under another account.
    ASSERT_TRUE(record_contact_seen(*db, "a", "Robert", "bob@example.com", 900).ok());
    ASSERT_TRUE(record_contact_seen(*db, "b", "Ann", "ann@example.com", 1).ok());
  }
  for (const ContactSighting& seen : sightings) {
    ASSERT_TRUE(record_contact_seen(one_by_one, "a", seen.name, seen.address, seen.seen_at).ok());
  }
  ASSERT_TRUE(record_contacts_seen(at_once, "a", sightings).ok());
  EXPECT_EQ(contacts_table(at_once), contacts_table(one_by_one));
  // The name goes by the order of recording, not by the time: "Ann L." was seen at 200 and still
  // replaces the "Ann Lee" of 300, while the row keeps 300 as its last sighting.
  EXPECT_EQ(sighting(at_once, "a", "ann@example.com").name, "Ann L.");
}

// A failed query is recorded as a test failure here, so the empty list returned for it cannot pass
// as "no suggestions".
std::vector<MessageContact> suggest(CacheConnection& db, std::string_view needle, std::uint32_t limit = 10) {
  auto found = suggest_contacts(db, needle, limit);
  EXPECT_TRUE(found.ok()) << found.error();
  return found.ok() ? *found : std::vector<MessageContact>{};
}

TEST_F(CacheTest, SuggestContactsMatchesAddressOrNameInAnyCase) {
  testing::exec_or_throw(db_, R"(INSERT INTO contacts (account_id, address, name, seen_count, last_seen) VALUES
      ('a', 'joann@example.com', '', 1, 10),
      ('a', 'bob@example.com', 'Hannah Bo', 2, 10),
      ('a', 'carl@example.com', 'Carl', 9, 10))");
  // "ann" is inside the address "joann" and inside the name "Hannah". Hannah comes first with a
  // count of 2 against 1, and Carl's 9 does not help him because he does not match.
  const std::vector<MessageContact> expected = {{"Hannah Bo", "bob@example.com"}, {"", "joann@example.com"}};
  EXPECT_EQ(suggest(db_, "ANN"), expected);
  EXPECT_EQ(suggest(db_, "  ann "), expected);
  EXPECT_EQ(suggest(db_, "").size(), 3u) << "an empty needle lists everyone";
  // The limit cuts the list after ranking, so the one entry left is the contact with the highest
  // count.
  EXPECT_EQ(suggest(db_, "", 1), (std::vector<MessageContact>{{"Carl", "carl@example.com"}}));
  EXPECT_TRUE(suggest(db_, "nobody").empty());
  // "x" matches every address here through "example", so it is the limit of 0 that empties the
  // list.
  EXPECT_TRUE(suggest(db_, "x", 0).empty());
}

TEST_F(CacheTest, SuggestContactsSumsAnAddressOverAccounts) {
  // Neither account's own count, 3 or 2, would beat the 4 of the others. Only the sum of 5 puts
  // the shared address first, and it is listed once.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(record_contact_seen(db_, "a", "Shared", "shared@example.com", 50).ok());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(record_contact_seen(db_, "b", "Shared", "shared@example.com", 60).ok());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(record_contact_seen(db_, "a", "Four", "four@example.com", 70).ok());
  // Same count as "four", seen later: ranked before it.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(record_contact_seen(db_, "b", "Late", "late@example.com", 80).ok());

  const std::vector<MessageContact> expected = {
      {"Shared", "shared@example.com"}, {"Late", "late@example.com"}, {"Four", "four@example.com"}};
  EXPECT_EQ(suggest(db_, "example"), expected);
}

TEST_F(CacheTest, SuggestContactsNeedleIsBoundNotSpliced) {
  // The quote in the name and needle would break a statement built by joining strings, and the
  // second needle would then match every contact.
  ASSERT_TRUE(record_contact_seen(db_, "a", "O'Brien", "ob@example.com", 1).ok());
  EXPECT_EQ(suggest(db_, "o'b"), (std::vector<MessageContact>{{"O'Brien", "ob@example.com"}}));
  EXPECT_TRUE(suggest(db_, "') OR 1=1 --").empty());
  // Its own wildcards keep their LIKE meaning.
  EXPECT_EQ(suggest(db_, "o_b").size(), 1u);
}

}  // namespace
}  // namespace tovra
