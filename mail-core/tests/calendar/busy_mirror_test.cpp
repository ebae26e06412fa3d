/*
 * Checks how mirror_busy_events spreads each account's events to the other accounts as copies, and
 * how it sorts and thins out the resulting list. The tests build events with event() for the fixed
 * accounts kA, kB and kC, run one sync mode, and compare whole events or the short keys made by
 * ids(). Since Event equality covers the fields, a detail that leaks into a copy or gets lost from
 * it fails the comparison.
 */
#include "calendar/busy_mirror.hpp"

#include <gtest/gtest.h>

#include "event_print.hpp"

namespace tovra {
namespace {

Account account(const char* id, const char* name, const char* color) {
  Account a;
  a.id = id;
  a.name = name;
  a.color = color;
  return a;
}

const Account kA = account("acct_a", "Alpha", "#aaaaaa");
const Account kB = account("acct_b", "Beta", "#bbbbbb");
const Account kC = account("acct_c", "Gamma", "#cccccc");

// Fills the descriptive fields with something, so a limited copy that fails to drop one of them is
// noticed. Events last half an hour: a start of 1000 gives an end of 2800.
Event event(const Account& owner, const char* uid, std::int64_t starts_at, const char* title = "Meeting") {
  Event e;
  e.uid = uid;
  e.account_id = owner.id;
  e.color = owner.color;
  e.account_name = owner.name;
  e.title = title;
  e.description = "agenda";
  e.location = "Room 1";
  e.starts_at = starts_at;
  e.ends_at = starts_at + 1800;
  e.organizer = "boss@example.com";
  e.attendees = {"x@example.com"};
  e.status = "confirmed";
  e.join_url = "https://zoom.us/j/1";
  return e;
}

std::vector<std::string> ids(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const Event& e : events) out.push_back(e.account_id + "|" + e.uid);
  return out;
}

TEST(MirrorBusyEvents, LimitedCopyHidesTheDetails) {
  auto out = mirror_busy_events({event(kA, "m1", 1000)}, {kA, kB}, CalendarSync::limited);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], event(kA, "m1", 1000));  // "Blocked" sorts before "Meeting"
  const Event& copy = out[0];
  // Description, location, organizer, attendees and join_url are left at their defaults on
  // purpose: a limited copy must not carry them.
  Event expected;
  // A copy's uid is "busy:", the account that receives the copy, ":" and the source's uid.
  expected.uid = "busy:acct_b:m1";
  expected.account_id = "acct_b";
  expected.color = "#bbbbbb";
  expected.account_name = "Beta";
  expected.title = "Blocked";
  expected.starts_at = 1000;
  expected.ends_at = 2800;
  expected.status = "confirmed";
  expected.mirrored = true;
  expected.source_account = "Alpha";
  EXPECT_EQ(copy, expected);
}

TEST(MirrorBusyEvents, FullCopyKeepsTheDetails) {
  Event source = event(kA, "m1", 1000);
  source.all_day = true;
  auto out = mirror_busy_events({source}, {kA, kB}, CalendarSync::full);
  ASSERT_EQ(out.size(), 2u);
  // Starts from the source and changes only the fields that tie the event to an account or mark it
  // as a copy; everything else, all_day included, must come through.
  Event expected = source;
  expected.uid = "busy:acct_b:m1";
  expected.account_id = "acct_b";
  expected.color = "#bbbbbb";
  expected.account_name = "Beta";
  expected.mirrored = true;
  expected.source_account = "Alpha";
  // The copy has the same start and title as its source, so the sort leaves it behind the
  // original, at index 1.
  EXPECT_EQ(out[1], expected);
}

TEST(MirrorBusyEvents, OffOrOneAccountChangesNothing) {
  // Out of order and with a repeated event, so the comparisons below show that these modes neither
  // sort nor remove duplicates.
  std::vector<Event> given = {event(kA, "late", 5000), event(kA, "dup", 1000), event(kA, "dup", 1000)};
  EXPECT_EQ(mirror_busy_events(given, {kA, kB}, CalendarSync::off), given);
  EXPECT_EQ(mirror_busy_events(given, {kA}, CalendarSync::full), given);
  EXPECT_EQ(mirror_busy_events(given, {}, CalendarSync::limited), given);
}

TEST(MirrorBusyEvents, WhichEventsGetCopies) {
  // An event present on both accounts with the same uid and start needs no copy. "moved" starts at
  // 2000 on B and at 3000 on A, so each of the two still gets a copy on the other account.
  Event shared_a = event(kA, "shared", 1000);
  Event shared_b = event(kB, "shared", 1000);
  Event moved_b = event(kB, "moved", 2000);  // same uid as on A, another start
  Event moved_a = event(kA, "moved", 3000);
  Event cancelled = event(kA, "gone", 4000);
  cancelled.status = "cancelled";
  Event copy_already = event(kA, "busy:acct_a:old", 4500);
  copy_already.mirrored = true;
  auto out = mirror_busy_events({shared_a, shared_b, moved_b, moved_a, cancelled, copy_already}, {kA, kB},
                                CalendarSync::limited);
  EXPECT_EQ(ids(out), (std::vector<std::string>{
                          "acct_a|shared", "acct_b|shared",                 // 1000: on both, no copies
                          "acct_a|busy:acct_a:moved", "acct_b|moved",      // 2000: "Blocked" sorts first
                          "acct_b|busy:acct_b:moved", "acct_a|moved",      // 3000
                          "acct_a|gone",                                   // cancelled: no copy
                          "acct_a|busy:acct_a:old",                        // a copy is not copied again
                      }));
}

TEST(MirrorBusyEvents, SortsAllDayFirstThenStartThenTitleBytes) {
  Event all_day = event(kA, "d", 9000, "Holiday");
  all_day.all_day = true;
  // Four events on three accounts make twelve. "B-title" sorts before "b-title" although it was
  // given later, because B is a lower byte than b, and "zzz" comes ahead of both because it starts
  // at 100.
  auto out = mirror_busy_events({event(kA, "z", 500, "b-title"), event(kA, "y", 500, "B-title"),
                                 event(kA, "x", 100, "zzz"), all_day},
                                {kA, kB, kC}, CalendarSync::full);
  ASSERT_EQ(out.size(), 12u);
  EXPECT_TRUE(out[0].all_day && out[1].all_day && out[2].all_day);
  EXPECT_EQ(out[0].uid, "d");  // stable: the original before its copies
  std::vector<std::string> order;
  // Begins at 3 to pass over the all-day event and its two copies.
  for (std::size_t i = 3; i < out.size(); ++i) order.push_back(out[i].account_id + "|" + out[i].title);
  EXPECT_EQ(order, (std::vector<std::string>{"acct_a|zzz", "acct_b|zzz", "acct_c|zzz", "acct_a|B-title",
                                             "acct_b|B-title", "acct_c|B-title", "acct_a|b-title",
                                             "acct_b|b-title", "acct_c|b-title"}));
}

TEST(MirrorBusyEvents, RepeatedEventsKeepTheFirstInSortedOrder) {
  // Same uid, account and start, so the two count as one event. "First title" sorts ahead of
  // "Second title" and is therefore the one kept, although it was given second.
  Event first = event(kA, "rep", 1000, "Second title");
  Event again = event(kA, "rep", 1000, "First title");
  // With no uid there is nothing to tell a repeat by, so both originals stay. Their copies do
  // share the uid "busy:acct_b:", so only one of those remains.
  Event no_uid_1 = event(kA, "", 1000, "x");
  Event no_uid_2 = event(kA, "", 1000, "x");
  auto out = mirror_busy_events({first, again, no_uid_1, no_uid_2}, {kA, kB}, CalendarSync::limited);
  std::vector<std::string> kept;
  for (const Event& e : out) kept.push_back(e.account_id + "|" + e.uid + "|" + e.title);
  // Only "First title" of the repeated pair stays; so does one copy of each
  // uid. Events without a uid are all kept.
  EXPECT_EQ(kept, (std::vector<std::string>{"acct_b|busy:acct_b:rep|Blocked", "acct_b|busy:acct_b:|Blocked",
                                            "acct_a|rep|First title", "acct_a||x", "acct_a||x"}));
}

}  // namespace
}  // namespace tovra
