#include "calendar/ical_events.hpp"

#include <gtest/gtest.h>

#include "tz_guard.hpp"

namespace tovra {
namespace {

Account work_account() {
  Account account;
  account.id = "acct_1";
  account.name = "Work";
  account.color = "#ff0000";
  return account;
}

// One VEVENT with the given lines inside a calendar, CR LF line ends.
std::string one_event(std::string_view lines) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:u1\r\n";
  for (char c : lines) {
    if (c == '\n') text += "\r\n";
    else text += c;
  }
  return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

struct TimeCase {
  const char* name;
  const char* lines;
  std::int64_t starts_at;
  std::int64_t ends_at;
  bool all_day;
};

TEST(ParseIcs, StartAndEndTimes) {
  testing::TimeZoneGuard zone("Europe/Berlin");
  const TimeCase cases[] = {
      {"date-without-end", "DTSTART;VALUE=DATE:20240501\n", 1714521600, 1714608000, true},
      {"value-date-any-case", "DTSTART;VALUE=date:20240501\n", 1714521600, 1714608000, true},
      {"utc-without-end", "DTSTART:20240501T090000Z\n", 1714554000, 1714557600, false},
      {"utc-with-end", "DTSTART:20240501T090000Z\nDTEND:20240501T093000Z\n", 1714554000, 1714555800, false},
      {"end-before-start-kept", "DTSTART:20240501T090000Z\nDTEND:20240501T080000Z\n", 1714554000, 1714550400,
       false},
      {"tzid-known", "DTSTART;TZID=Europe/Berlin:20240501T090000\n", 1714546800, 1714550400, false},
      {"tzid-quoted", "DTSTART;TZID=\"America/New_York\":20240501T090000\n", 1714568400, 1714572000, false},
      {"tzid-windows-name-read-as-utc", "DTSTART;TZID=W. Europe Standard Time:20240501T090000\n", 1714554000,
       1714557600, false},
      {"tzid-system-alias-is-no-zone-name", "DTSTART;TZID=localtime:20240501T090000\n", 1714554000, 1714557600,
       false},
      {"tzid-path-is-no-zone-name", "DTSTART;TZID=Europe/../Europe/Berlin:20240501T090000\n", 1714554000,
       1714557600, false},
      {"tzid-case-must-match", "DTSTART;TZID=europe/berlin:20240501T090000\n", 1714554000, 1714557600, false},
      // The offset is the one in force at the instant equal to the wall-clock
      // seconds: 01:30 on the morning clocks go forward reads as +2 hours.
      {"tzid-offset-at-wall-instant", "DTSTART;TZID=Europe/Berlin:20240331T013000\n", 1711841400, 1711845000,
       false},
      {"tzid-date-only", "DTSTART;TZID=Europe/Berlin:20240501\n", 1714521600, 1714608000, true},
      {"tzid-beyond-years-read-as-utc", "DTSTART;TZID=Europe/Berlin:99991231T230000\n", 253402297200,
       253402300800, false},
      {"floating-in-system-zone", "DTSTART:20240501T090000\n", 1714546800, 1714550400, false},
      {"floating-winter", "DTSTART:20240115T090000\n", 1705305600, 1705309200, false},
      {"date-start-datetime-end", "DTSTART;VALUE=DATE:20240501\nDTEND:20240501T120000Z\n", 1714521600,
       1714564800, true},
      {"datetime-start-date-end", "DTSTART:20240501T090000Z\nDTEND;VALUE=DATE:20240502\n", 1714554000,
       1714608000, false},
      {"unreadable-end-timed", "DTSTART:20240501T090000Z\nDTEND:tomorrow\n", 1714554000, 1714557600, false},
      {"unreadable-end-all-day", "DTSTART;VALUE=DATE:20240501\nDTEND:2024-05-02\n", 1714521600, 1714608000,
       true},
      {"duration-not-read", "DTSTART:20240501T090000Z\nDURATION:PT2H\n", 1714554000, 1714557600, false},
      {"floating-end-beyond-years-fails", "DTSTART:20240501T090000Z\nDTEND:99991231T230000\n", 1714554000,
       1714557600, false},
      {"bare-date-without-value", "DTSTART:20240501\n", 1714521600, 1714608000, true},
      {"lower-case-names", "dtstart:20240501T090000Z\n", 1714554000, 1714557600, false},
      {"leap-day", "DTSTART;VALUE=DATE:20240229\n", 1709164800, 1709251200, true},
  };
  for (const TimeCase& c : cases) {
    auto events = parse_ics(one_event(c.lines), work_account());
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].starts_at, c.starts_at) << c.name;
    EXPECT_EQ(events[0].ends_at, c.ends_at) << c.name;
    EXPECT_EQ(events[0].all_day, c.all_day) << c.name;
  }
}

TEST(ParseIcs, FloatingTimesFollowTheSystemZone) {
  testing::TimeZoneGuard zone("UTC");
  auto events = parse_ics(one_event("DTSTART:20240501T090000\n"), work_account());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].starts_at, 1714554000);
}

TEST(ParseIcs, StartsThatGiveNoEvent) {
  const char* cases[] = {
      "SUMMARY:no start\n",
      "DTSTART:next tuesday\n",
      "DTSTART;VALUE=DATE:20240501T090000\n",           // a date was announced
      "DTSTART;TZID=Europe/Berlin:20240501T090000Z\n",  // a zone and UTC at once
      "DTSTART:20240230T090000Z\n",                     // no such day
      "DTSTART:20240501T250000Z\n",
      "DTSTART:99991231T230000\n",  // floating, beyond the calendar's years
      "DTSTART:2024-05-01T09:00:00Z\n",
  };
  for (const char* lines : cases) EXPECT_TRUE(parse_ics(one_event(lines), work_account()).empty()) << lines;
}

TEST(ParseIcs, TextPropertiesAreKeptRaw) {
  auto events = parse_ics(one_event("DTSTART:20240501T090000Z\n"
                                    "SUMMARY:Team\\, weekly\\nsync\\;\n"
                                    "DESCRIPTION:Line one\\nline two that is folded over\n"
                                    "  two lines\n"
                                    "LOCATION:Room 4\\, floor 2\n"
                                    "ORGANIZER;CN=\"Bob, the boss\":mailto:bob@example.com\n"
                                    "STATUS:CANCELLED\n"
                                    "ATTENDEE:mailto:ann@example.com\n"),
                          work_account());
  ASSERT_EQ(events.size(), 1u);
  const Event& e = events[0];
  EXPECT_EQ(e.uid, "u1");
  EXPECT_EQ(e.title, "Team\\, weekly\\nsync\\;");
  EXPECT_EQ(e.description, "Line one\\nline two that is folded over two lines");
  EXPECT_EQ(e.location, "Room 4\\, floor 2");
  EXPECT_EQ(e.organizer, "bob@example.com");
  EXPECT_EQ(e.status, "cancelled");
  EXPECT_TRUE(e.attendees.empty());
  EXPECT_EQ(e.account_id, "acct_1");
  EXPECT_EQ(e.account_name, "Work");
  EXPECT_EQ(e.color, "#ff0000");
  EXPECT_EQ(e.join_url, "");
  EXPECT_FALSE(e.from_invitation);
  EXPECT_FALSE(e.mirrored);
  EXPECT_EQ(e.source_account, "");
}

TEST(ParseIcs, TitleOrganizerAndStatusRules) {
  struct Case {
    const char* name;
    const char* lines;
    const char* title;
    const char* organizer;
    const char* status;
  };
  const Case cases[] = {
      {"no-summary", "", "(no title)", "", ""},
      {"empty-summary", "SUMMARY:\n", "", "", ""},
      {"upper-case-mailto-stays", "ORGANIZER:MAILTO:bob@example.com\n", "(no title)", "MAILTO:bob@example.com",
       ""},
      {"every-mailto-removed", "ORGANIZER:mailto:a@x.org mailto:b\n", "(no title)", "a@x.org b", ""},
      {"status-lowered", "STATUS:Tentative\n", "(no title)", "", "tentative"},
      {"first-summary-wins", "SUMMARY:first\nSUMMARY:second\n", "first", "", ""},
  };
  for (const Case& c : cases) {
    auto events = parse_ics(one_event(std::string("DTSTART:20240501T090000Z\n") + c.lines), work_account());
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].title, c.title) << c.name;
    EXPECT_EQ(events[0].organizer, c.organizer) << c.name;
    EXPECT_EQ(events[0].status, c.status) << c.name;
  }
}

TEST(ParseIcs, JoinLinkFromLocationBeforeDescription) {
  auto events = parse_ics(
      one_event("DTSTART:20240501T090000Z\n"
                "LOCATION:Teams <https://teams.microsoft.com/l/meetup-join/19%3ameeting_x>\n"
                "DESCRIPTION:Or join https://zoom.us/j/123\n"),
      work_account());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].join_url, "https://teams.microsoft.com/l/meetup-join/19%3ameeting_x");
}

TEST(ParseIcs, EveryVeventInOrderAcrossCalendars) {
  const std::string text =
      "BEGIN:VCALENDAR\n"
      "BEGIN:VTIMEZONE\nTZID:Custom\nBEGIN:STANDARD\nDTSTART:19700101T000000\nEND:STANDARD\nEND:VTIMEZONE\n"
      "BEGIN:VEVENT\nUID:a\nDTSTART:20240502T090000Z\nSUMMARY:A\n"
      "BEGIN:VALARM\nDESCRIPTION:Reminder\nTRIGGER:-PT5M\nEND:VALARM\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:no-start\nSUMMARY:skipped\nEND:VEVENT\n"
      "BEGIN:VTODO\nUID:todo\nDTSTART:20240501T090000Z\nEND:VTODO\n"
      "BEGIN:VEVENT\nUID:b\nDTSTART:20240501T090000Z\nRRULE:FREQ=DAILY;COUNT=5\nSUMMARY:B\nEND:VEVENT\n"
      "END:VCALENDAR\n"
      "BEGIN:VCALENDAR\n"
      "BEGIN:VEVENT\nUID:c\nDTSTART:20240503T090000Z\nSUMMARY:C\nEND:VEVENT\n"
      "END:VCALENDAR\n";
  auto events = parse_ics(text, work_account());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].uid, "a");
  EXPECT_EQ(events[0].description, "");  // the alarm's description is not the event's
  EXPECT_EQ(events[1].uid, "b");         // recurrence is not expanded
  EXPECT_EQ(events[2].uid, "c");
}

TEST(ParseIcs, LeadingByteOrderMarkIsSkipped) {
  auto events = parse_ics("\xEF\xBB\xBF" + one_event("DTSTART:20240501T090000Z\n"), work_account());
  EXPECT_EQ(events.size(), 1u);
}

TEST(ParseIcs, UnreadableTextGivesNoEvents) {
  const char* texts[] = {
      "",
      "<html><body>BEGIN:VCALENDAR is mentioned here</body></html>",
      "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART:20240501T090000Z\nbroken line\nEND:VEVENT\nEND:VCALENDAR\n",
      "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART:20240501T090000Z\nEND:VEVENT\n",
  };
  for (const char* text : texts) EXPECT_TRUE(parse_ics(text, work_account()).empty()) << text;
}

TEST(NextFeedEvent, WalksTheEventsOfEveryTextInOrder) {
  FeedEventCursor cursor({one_event("DTSTART:20240501T090000Z\nSUMMARY:first\n"), "not a calendar",
                          "BEGIN:VCALENDAR\nEND:VCALENDAR\n",
                          "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:x\nDTSTART:20240502T090000Z\nEND:VEVENT\n"
                          "BEGIN:VEVENT\nUID:y\nDTSTART:20240503T090000Z\nEND:VEVENT\nEND:VCALENDAR\n"},
                         work_account());
  std::vector<std::string> seen;
  while (auto event = next_feed_event(cursor)) seen.push_back(event->uid + "/" + event->title);
  EXPECT_EQ(seen, (std::vector<std::string>{"u1/first", "x/(no title)", "y/(no title)"}));
  EXPECT_FALSE(next_feed_event(cursor));

  FeedEventCursor empty({}, work_account());
  EXPECT_FALSE(next_feed_event(empty));
}

}  // namespace
}  // namespace tovra
