/*
 * Feeds iCalendar text to parse_ics and compares the events that come back, with times checked to
 * the second. Small helpers wrap a few property lines into a complete calendar, so a test states
 * only what it is about, while whole calendars go through one shared comparison of entire events.
 * Times that name no zone depend on the system's time zone, so tests that expect a value for them
 * set it first through a guard. A start that can't be read costs that event alone, a malformed
 * calendar gives no events, and the last test walks several texts as one sequence.
 */
#include "calendar/ical_events.hpp"

#include <gtest/gtest.h>

#include "event_print.hpp"
#include "tz_guard.hpp"

namespace tovra {
namespace {

// These values are repeated by hand in work_event(). Change both together, or every case that goes
// through expect_events() fails.
Account work_account() {
  Account account;
  account.id = "acct_1";
  account.name = "Work";
  account.color = "#ff0000";
  return account;
}

// An event of work_account() with the given fields.
Event work_event(Event event) {
  // Fills in the account's part only. Fields that a case does not name keep their defaults and are
  // compared as well, so an event that unexpectedly gained attendees or a join link would fail.
  event.account_id = "acct_1";
  event.account_name = "Work";
  event.color = "#ff0000";
  return event;
}

// The lines with CR LF line ends, as calendar servers send them.
std::string crlf(std::string_view lines) {
  // Puts a CR before every LF without looking at what stands before it. Input must therefore have
  // bare LF line ends; text that already has CR LF would get a second CR, so the result of
  // one_event() must not be passed in again.
  std::string text;
  for (char c : lines) {
    if (c == '\n') text += "\r\n";
    else text += c;
  }
  return text;
}

// One VEVENT with the given lines inside a calendar, CR LF line ends.
std::string one_event(std::string_view lines) {
  // END:VEVENT follows the given lines directly, so the last of them must end with a line break,
  // or the two would run together. An empty string is fine and leaves an event with nothing but
  // its UID.
  return crlf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\nBEGIN:VEVENT\nUID:u1\n" + std::string(lines) +
              "END:VEVENT\nEND:VCALENDAR\n");
}

// Times are seconds since 1970 in UTC. The lines go into one_event(), so each must end with \n,
// and ends_at is filled in even where the lines give no end, because the parser then supplies one.
struct TimeCase {
  const char* name;
  const char* lines;
  std::int64_t starts_at;
  std::int64_t ends_at;
  bool all_day;
};

// Without a usable DTEND a timed event lasts 3600 seconds and an all-day one 86400: 1714554000
// becomes 1714557600, and 1714521600 becomes 1714608000. DURATION is not read, so PT2H still gives
// one hour.
TEST(ParseIcs, StartAndEndTimes) {
  // Needed by the floating cases, whose times carry neither Z nor TZID. With Berlin as system zone
  // 09:00 on 1 May is 07:00 UTC, 1714546800, and 09:00 on 15 January is 08:00 UTC, 1705305600.
  testing::TimeZoneGuard zone("Europe/Berlin");
  // How a TZID time is worked out: take the wall-clock time as if it were UTC, look up the zone's
  // offset at that instant, and subtract it. Berlin 01:30 on 31 March is 1711848600 taken as UTC;
  // that lies after the change at 01:00 UTC, so 7200 is subtracted, giving 1711841400. 00:30 is
  // 1711845000, before the change, so only 3600 goes off and the result is again 1711841400. That
  // is why the case with these two wall times has equal start and end.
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
      // Around the 2024 changes (Berlin at 01:00 UTC on 31 March and 27 October,
      // New York at 07:00 UTC on 10 March and 06:00 UTC on 3 November) the same
      // rule holds: a time in the gap or the repeated hour is not resolved in
      // the zone, and hours next to a change can be read with the other offset.
      {"tzid-berlin-spring-gap",
       "DTSTART;TZID=Europe/Berlin:20240331T023000\nDTEND;TZID=Europe/Berlin:20240331T033000\n", 1711845000,
       1711848600, false},
      {"tzid-berlin-spring-two-wall-times-one-instant",
       "DTSTART;TZID=Europe/Berlin:20240331T003000\nDTEND;TZID=Europe/Berlin:20240331T013000\n", 1711841400,
       1711841400, false},
      {"tzid-berlin-autumn-repeated-hour-reads-as-winter",
       "DTSTART;TZID=Europe/Berlin:20241027T023000\nDTEND;TZID=Europe/Berlin:20241027T033000\n", 1729992600,
       1729996200, false},
      {"tzid-berlin-autumn-last-summer-hour-reads-as-winter",
       "DTSTART;TZID=Europe/Berlin:20241027T003000\nDTEND;TZID=Europe/Berlin:20241027T013000\n", 1729981800,
       1729989000, false},
      {"tzid-new-york-spring-gap-reads-as-winter",
       "DTSTART;TZID=America/New_York:20240310T023000\nDTEND;TZID=America/New_York:20240310T033000\n",
       1710055800, 1710059400, false},
      {"tzid-new-york-spring-morning", "DTSTART;TZID=America/New_York:20240310T090000\n", 1710075600, 1710079200,
       false},
      {"tzid-new-york-autumn-repeated-hour-reads-as-summer",
       "DTSTART;TZID=America/New_York:20241103T013000\nDTEND;TZID=America/New_York:20241103T030000\n",
       1730611800, 1730617200, false},
      {"tzid-new-york-autumn-morning", "DTSTART;TZID=America/New_York:20241103T090000\n", 1730642400, 1730646000,
       false},
      {"tzid-date-only", "DTSTART;TZID=Europe/Berlin:20240501\n", 1714521600, 1714608000, true},
      {"tzid-beyond-years-read-as-utc", "DTSTART;TZID=Europe/Berlin:99991231T230000\n", 253402297200,
       253402300800, false},
      {"floating-in-system-zone", "DTSTART:20240501T090000\n", 1714546800, 1714550400, false},
      {"floating-winter", "DTSTART:20240115T090000\n", 1705305600, 1705309200, false},
      {"floating-in-spring-gap", "DTSTART:20240331T023000\n", 1711845000, 1711848600, false},
      {"floating-in-autumn-repeated-hour", "DTSTART:20241027T023000\n", 1729992600, 1729996200, false},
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
  // In autumn the same rule stretches a span. Berlin 00:30 on 27 October is read at +2 hours and
  // 01:30 at +1 hour, so one hour on the clock becomes 1729989000 - 1729981800 = 7200 seconds. New
  // York is behind UTC, so its changes are met later: 03:30 on 10 March still takes the winter
  // offset of 5 hours, while 09:00 that morning takes the summer one of 4.
  for (const TimeCase& c : cases) {
    auto events = parse_ics(one_event(c.lines), work_account());
    ASSERT_EQ(events.size(), 1u) << c.name;
    // A TZID that is not the exact name of a zone does not lose the event: its time is read as
    // UTC. So the Windows name, the alias localtime, the path with dots and the lower-case
    // europe/berlin all give 1714554000 for 09:00. The same happens to 23:00 on the last day of
    // 9999 even with a valid zone.
    EXPECT_EQ(events[0].starts_at, c.starts_at) << c.name;
    // The end is read by its own form, whatever the start looks like: a date end is midnight UTC
    // of that day, a timed end its own instant. An end before the start is kept as it stands. An
    // end that can't be read is replaced by the default length.
    EXPECT_EQ(events[0].ends_at, c.ends_at) << c.name;
    // Follows DTSTART alone. A bare date makes the event all-day even without VALUE=DATE, with a
    // TZID beside it, or with a timed end; a date as DTEND does not.
    EXPECT_EQ(events[0].all_day, c.all_day) << c.name;
  }
}

TEST(ParseIcs, FloatingTimesFollowTheSystemZone) {
  // The same line gave 1714546800 with Berlin as system zone. Here it is 7200 seconds later, so
  // the result has to come from the current system zone and not from a fixed one.
  testing::TimeZoneGuard zone("UTC");
  auto events = parse_ics(one_event("DTSTART:20240501T090000\n"), work_account());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].starts_at, 1714554000);
}

TEST(ParseIcs, StartsThatGiveNoEvent) {
  // Here the start is present but contradictory or impossible, or it is missing altogether. The
  // fallbacks for an end or for an unknown zone name do not apply: a wrong hour, a 30 February or
  // a date with dashes drops the event, as no other field could stand in for its start.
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

TEST(ParseIcs, FieldsOfOneEvent) {
  // The folded description shows how lines are joined. The line break and the first blank after it
  // go, and the second blank belongs to the text, giving "over two". The organizer's CN holds a
  // comma inside quotes, which must not cut the parameter short.
  auto events = parse_ics(one_event("DTSTART:20240501T090000Z\n"
                                    "SUMMARY:Team weekly\n"
                                    "DESCRIPTION:Line one that is folded over\n"
                                    "  two lines\n"
                                    "LOCATION:Room 4\n"
                                    "ORGANIZER;CN=\"Bob, the boss\":mailto:bob@example.com\n"
                                    "STATUS:CANCELLED\n"
                                    "ATTENDEE:mailto:ann@example.com\n"),
                          work_account());
  ASSERT_EQ(events.size(), 1u);
  const Event& e = events[0];
  EXPECT_EQ(e.uid, "u1");
  EXPECT_EQ(e.title, "Team weekly");
  EXPECT_EQ(e.description, "Line one that is folded over two lines");
  EXPECT_EQ(e.location, "Room 4");
  EXPECT_EQ(e.organizer, "bob@example.com");
  EXPECT_EQ(e.status, "cancelled");
  // The ATTENDEE line above is valid, yet nothing of it is taken over.
  EXPECT_TRUE(e.attendees.empty());
  EXPECT_EQ(e.account_id, "acct_1");
  EXPECT_EQ(e.account_name, "Work");
  EXPECT_EQ(e.color, "#ff0000");
  EXPECT_EQ(e.join_url, "");
  EXPECT_FALSE(e.from_invitation);
  EXPECT_FALSE(e.mirrored);
  EXPECT_EQ(e.source_account, "");
}

// TEXT values as producers escape them, and the meeting link read from the
// decoded text.
TEST(ParseIcs, TextValuesAreDecodedBeforeUse) {
  struct Case {
    const char* name;
    const char* lines;
    const char* title;
    const char* description;
    const char* location;
    const char* join_url;
  };
  const Case cases[] = {
      {"comma-semicolon-backslash", "SUMMARY:Team\\, weekly\\; sync \\\\ review\n", "Team, weekly; sync \\ review",
       "", "", ""},
      {"line-breaks-both-cases", "DESCRIPTION:one\\ntwo\\Nthree\n", "(no title)", "one\ntwo\nthree", "", ""},
      {"escaped-backslash-before-n-is-no-break", "SUMMARY:C:\\\\new\n", "C:\\new", "", "", ""},
      {"unknown-escape-kept", "SUMMARY:a\\:b \\t\n", "a\\:b \\t", "", "", ""},
      {"lone-backslash-at-end-kept", "SUMMARY:ends in \\\n", "ends in \\", "", "", ""},
      {"location-decoded", "LOCATION:Room 4\\, floor 2\n", "(no title)", "", "Room 4, floor 2", ""},
      {"escape-split-by-folding", "SUMMARY:Plan\\\n ,review\n", "Plan,review", "", "", ""},
      {"zoom-before-escaped-comma", "LOCATION:https://zoom.us/j/123\\, Room 2\n", "(no title)", "",
       "https://zoom.us/j/123, Room 2", "https://zoom.us/j/123"},
      {"meet-after-escaped-line-break", "DESCRIPTION:Join:\\nhttps://meet.google.com/abc-defg-hij\\nThanks\n",
       "(no title)", "Join:\nhttps://meet.google.com/abc-defg-hij\nThanks", "",
       "https://meet.google.com/abc-defg-hij"},
      {"teams-before-escaped-semicolon", "DESCRIPTION:https://teams.microsoft.com/l/meetup-join/x\\;more\n",
       "(no title)", "https://teams.microsoft.com/l/meetup-join/x;more", "",
       "https://teams.microsoft.com/l/meetup-join/x;more"},
  };
  for (const Case& c : cases) {
    // The start is prepended because an event without one is dropped and the case would have
    // nothing to compare.
    auto events = parse_ics(one_event(std::string("DTSTART:20240501T090000Z\n") + c.lines), work_account());
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].title, c.title) << c.name;
    EXPECT_EQ(events[0].description, c.description) << c.name;
    EXPECT_EQ(events[0].location, c.location) << c.name;
    EXPECT_EQ(events[0].join_url, c.join_url) << c.name;
  }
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
  // Both fields hold a usable link, so the result shows which is asked first. The angle brackets
  // around the Teams link are taken off, while %3a inside it is left encoded.
  auto events = parse_ics(
      one_event("DTSTART:20240501T090000Z\n"
                "LOCATION:Teams <https://teams.microsoft.com/l/meetup-join/19%3ameeting_x>\n"
                "DESCRIPTION:Or join https://zoom.us/j/123\n"),
      work_account());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].join_url, "https://teams.microsoft.com/l/meetup-join/19%3ameeting_x");
}

TEST(ParseIcs, EveryVeventInOrderAcrossCalendars) {
  // Has bare LF line ends and does not go through crlf(), so the parser must accept those too.
  // DTSTART also appears in the time zone definition and in the to-do, and neither may turn into
  // an event or lend its start to one.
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
  // Four VEVENTs stand in the two calendars and the one without a start is dropped. The rest keep
  // the order of the text: a starts on 2 May and still comes before b on 1 May.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].uid, "a");
  EXPECT_EQ(events[0].description, "");  // the alarm's description is not the event's
  EXPECT_EQ(events[1].uid, "b");         // recurrence is not expanded
  EXPECT_EQ(events[2].uid, "c");
}

// Whole calendar texts and every event they give, in order.
struct CalendarCase {
  const char* name;
  std::string text;  // LF line ends; sent with CR LF
  // Compared as a whole list, so a missing, extra or reordered event fails the case just as a
  // wrong field does.
  std::vector<Event> expected;
};

void expect_events(const std::vector<CalendarCase>& cases) {
  // EXPECT rather than ASSERT, so one failing calendar does not hide the results of those after
  // it. The case's name tells which one it was.
  for (const CalendarCase& c : cases) EXPECT_EQ(parse_ics(crlf(c.text), work_account()), c.expected) << c.name;
}

TEST(ParseIcs, StandardExamples) {
  // DTEND names the first day after the event: the festival from 28 June to 9 July spans
  // 1183939200 - 1182988800 = 950400 seconds, 11 days. New York is 5 hours behind UTC on 12 March
  // 1998, so 08:30 there becomes 13:30 UTC, 889709400. In the last case EXDATE names the very date
  // of the first event, which is kept all the same. The moved occurrence starts at 11:00 in New
  // York, 16:00 UTC, which is 1704816000.
  expect_events({
      {"annual-employee-review",
       "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//hacksw/handcal//NONSGML v1.0//EN\n"
       "BEGIN:VEVENT\n"
       "UID:19970901T130000Z-123401@example.com\n"
       "DTSTAMP:19970901T130000Z\n"
       "DTSTART:19970903T163000Z\n"
       "DTEND:19970903T190000Z\n"
       "SUMMARY:Annual Employee Review\n"
       "CLASS:PRIVATE\n"
       "CATEGORIES:BUSINESS,HUMAN RESOURCES\n"
       "END:VEVENT\nEND:VCALENDAR\n",
       {work_event({.uid = "19970901T130000Z-123401@example.com",
                    .title = "Annual Employee Review",
                    .starts_at = 873304200,
                    .ends_at = 873313200})}},
      {"bastille-day-party",
       "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//hacksw/handcal//NONSGML v1.0//EN\n"
       "BEGIN:VEVENT\n"
       "UID:19970610T172345Z-AF23B2@example.com\n"
       "DTSTAMP:19970610T172345Z\n"
       "DTSTART:19970714T170000Z\n"
       "DTEND:19970715T040000Z\n"
       "SUMMARY:Bastille Day Party\n"
       "END:VEVENT\nEND:VCALENDAR\n",
       {work_event({.uid = "19970610T172345Z-AF23B2@example.com",
                    .title = "Bastille Day Party",
                    .starts_at = 868899600,
                    .ends_at = 868939200})}},
      // A yearly all-day event without DTEND: one event, one day long.
      {"blissful-anniversary",
       "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//hacksw/handcal//NONSGML v1.0//EN\n"
       "BEGIN:VEVENT\n"
       "UID:19970901T130000Z-123403@example.com\n"
       "DTSTAMP:19970901T130000Z\n"
       "DTSTART;VALUE=DATE:19971102\n"
       "SUMMARY:Our Blissful Anniversary\n"
       "TRANSP:TRANSPARENT\n"
       "CLASS:CONFIDENTIAL\n"
       "CATEGORIES:ANNIVERSARY,PERSONAL,SPECIAL OCCASION\n"
       "RRULE:FREQ=YEARLY\n"
       "END:VEVENT\nEND:VCALENDAR\n",
       {work_event({.uid = "19970901T130000Z-123403@example.com",
                    .title = "Our Blissful Anniversary",
                    .starts_at = 878428800,
                    .ends_at = 878515200,
                    .all_day = true})}},
      {"multi-day-festival",
       "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//hacksw/handcal//NONSGML v1.0//EN\n"
       "BEGIN:VEVENT\n"
       "UID:20070423T123432Z-541111@example.com\n"
       "DTSTAMP:20070423T123432Z\n"
       "DTSTART;VALUE=DATE:20070628\n"
       "DTEND;VALUE=DATE:20070709\n"
       "SUMMARY:Festival International de Jazz de Montreal\n"
       "TRANSP:TRANSPARENT\n"
       "END:VEVENT\nEND:VCALENDAR\n",
       {work_event({.uid = "20070423T123432Z-541111@example.com",
                    .title = "Festival International de Jazz de Montreal",
                    .starts_at = 1182988800,
                    .ends_at = 1183939200,
                    .all_day = true})}},
      // The description is folded twice; its escapes are decoded.
      {"conference-with-folded-description",
       "BEGIN:VCALENDAR\nPRODID:-//xyz Corp//NONSGML PDA Calendar Version 1.0//EN\nVERSION:2.0\n"
       "BEGIN:VEVENT\n"
       "DTSTAMP:19960704T120000Z\n"
       "UID:uid1@example.com\n"
       "ORGANIZER:mailto:jsmith@example.com\n"
       "DTSTART:19960918T143000Z\n"
       "DTEND:19960920T220000Z\n"
       "STATUS:CONFIRMED\n"
       "CATEGORIES:CONFERENCE\n"
       "SUMMARY:Networld+Interop Conference\n"
       "DESCRIPTION:Networld+Interop Conference\n"
       "  and Exhibit\\nAtlanta World Congress Center\\n\n"
       " Atlanta\\, Georgia\n"
       "END:VEVENT\nEND:VCALENDAR\n",
       {work_event({.uid = "uid1@example.com",
                    .title = "Networld+Interop Conference",
                    .description = "Networld+Interop Conference and Exhibit\nAtlanta World Congress Center\n"
                                   "Atlanta, Georgia",
                    .starts_at = 843057000,
                    .ends_at = 843256800,
                    .organizer = "jsmith@example.com",
                    .status = "confirmed"})}},
      // The zone is taken from the database by its name; the VTIMEZONE
      // definition in the text is not read.
      {"project-review-in-new-york-zone",
       "BEGIN:VCALENDAR\nPRODID:-//RDU Software//NONSGML HandCal//EN\nVERSION:2.0\n"
       "BEGIN:VTIMEZONE\nTZID:America/New_York\n"
       "BEGIN:STANDARD\nDTSTART:19981025T020000\nTZOFFSETFROM:-0400\nTZOFFSETTO:-0500\nTZNAME:EST\nEND:STANDARD\n"
       "BEGIN:DAYLIGHT\nDTSTART:19990404T020000\nTZOFFSETFROM:-0500\nTZOFFSETTO:-0400\nTZNAME:EDT\nEND:DAYLIGHT\n"
       "END:VTIMEZONE\n"
       "BEGIN:VEVENT\n"
       "DTSTAMP:19980309T231000Z\n"
       "UID:guid-1.example.com\n"
       "ORGANIZER:mailto:mrbig@example.com\n"
       "ATTENDEE;RSVP=TRUE;ROLE=REQ-PARTICIPANT;CUTYPE=GROUP:\n"
       " mailto:employee-A@example.com\n"
       "DESCRIPTION:Project XYZ Review Meeting\n"
       "CATEGORIES:MEETING\n"
       "CLASS:PUBLIC\n"
       "CREATED:19980309T130000Z\n"
       "SUMMARY:XYZ Project Review\n"
       "DTSTART;TZID=America/New_York:19980312T083000\n"
       "DTEND;TZID=America/New_York:19980312T093000\n"
       "LOCATION:1CP Conference Room 4350\n"
       "END:VEVENT\nEND:VCALENDAR\n",
       {work_event({.uid = "guid-1.example.com",
                    .title = "XYZ Project Review",
                    .description = "Project XYZ Review Meeting",
                    .location = "1CP Conference Room 4350",
                    .starts_at = 889709400,
                    .ends_at = 889713000,
                    .organizer = "mrbig@example.com"})}},
      {"daily-recurrence-is-one-event",
       "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\n"
       "BEGIN:VEVENT\n"
       "UID:daily-ten@example.com\n"
       "DTSTAMP:19970901T130000Z\n"
       "DTSTART;TZID=America/New_York:19970902T090000\n"
       "RRULE:FREQ=DAILY;COUNT=10\n"
       "SUMMARY:Daily for ten occurrences\n"
       "END:VEVENT\nEND:VCALENDAR\n",
       {work_event({.uid = "daily-ten@example.com",
                    .title = "Daily for ten occurrences",
                    .starts_at = 873205200,
                    .ends_at = 873208800})}},
      // Journal entries and free/busy answers carry DTSTART too, but only
      // VEVENTs become events.
      {"journal-and-free-busy-are-no-events",
       "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//ABC Corporation//NONSGML My Product//EN\n"
       "BEGIN:VJOURNAL\n"
       "DTSTAMP:19970324T120000Z\n"
       "UID:uid5@example.com\n"
       "ORGANIZER:mailto:jsmith@example.com\n"
       "STATUS:DRAFT\n"
       "DTSTART;VALUE=DATE:19970317\n"
       "DESCRIPTION:Project xyz Review Meeting Minutes\\n\n"
       " Agenda\\n1. Review of project version 1.0 requirements.\n"
       "END:VJOURNAL\n"
       "BEGIN:VFREEBUSY\n"
       "UID:19970901T115957Z-76A912@example.com\n"
       "ORGANIZER:mailto:jane_doe@example.com\n"
       "ATTENDEE:mailto:john_public@example.com\n"
       "DTSTAMP:19970901T100000Z\n"
       "DTSTART:19971015T050000Z\n"
       "DTEND:19971016T050000Z\n"
       "FREEBUSY:19971015T050000Z/PT8H30M,19971015T160000Z/PT5H30M\n"
       "END:VFREEBUSY\n"
       "BEGIN:VEVENT\n"
       "UID:19970901T130000Z-123402@example.com\n"
       "DTSTAMP:19970901T130000Z\n"
       "DTSTART:19970401T163000Z\n"
       "DTEND:19970402T010000Z\n"
       "SUMMARY:Laurel is in sensitivity awareness class.\n"
       "CLASS:PUBLIC\n"
       "CATEGORIES:BUSINESS,HUMAN RESOURCES\n"
       "TRANSP:TRANSPARENT\n"
       "END:VEVENT\nEND:VCALENDAR\n",
       {work_event({.uid = "19970901T130000Z-123402@example.com",
                    .title = "Laurel is in sensitivity awareness class.",
                    .starts_at = 859912200,
                    .ends_at = 859942800})}},
      // EXDATE and RDATE change nothing, and a moved occurrence (same UID,
      // RECURRENCE-ID) is an event of its own at its own start.
      {"recurrence-exception-is-its-own-event",
       "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\n"
       "BEGIN:VEVENT\n"
       "UID:standup@example.com\n"
       "DTSTART;TZID=America/New_York:20240102T093000\n"
       "DTEND;TZID=America/New_York:20240102T094500\n"
       "RRULE:FREQ=WEEKLY;BYDAY=TU;UNTIL=20240430T000000Z\n"
       "EXDATE;TZID=America/New_York:20240102T093000\n"
       "RDATE;TZID=America/New_York:20240105T093000\n"
       "SUMMARY:Standup\n"
       "END:VEVENT\n"
       "BEGIN:VEVENT\n"
       "UID:standup@example.com\n"
       "RECURRENCE-ID;TZID=America/New_York:20240109T093000\n"
       "DTSTART;TZID=America/New_York:20240109T110000\n"
       "DTEND;TZID=America/New_York:20240109T111500\n"
       "SUMMARY:Standup (moved)\n"
       "END:VEVENT\nEND:VCALENDAR\n",
       {work_event({.uid = "standup@example.com", .title = "Standup", .starts_at = 1704205800, .ends_at = 1704206700}),
        work_event({.uid = "standup@example.com",
                    .title = "Standup (moved)",
                    .starts_at = 1704816000,
                    .ends_at = 1704816900})}},
  });
}

// ATTENDEE, METHOD and the vendors' X- properties are not read: attendees stay
// empty, and a meeting link counts only when LOCATION or DESCRIPTION holds it
// as a word of its own.
TEST(ParseIcs, InvitationsAndCancellations) {
  expect_events({
      // Outlook's Teams block glues the link to the text before it, and the
      // zone is a Windows name, so the times read as UTC.
      {"teams-request",
       "BEGIN:VCALENDAR\nMETHOD:REQUEST\nPRODID:Microsoft Exchange Server 2010\nVERSION:2.0\n"
       "BEGIN:VTIMEZONE\nTZID:W. Europe Standard Time\n"
       "BEGIN:STANDARD\nDTSTART:16010101T030000\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\n"
       "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10\nEND:STANDARD\n"
       "BEGIN:DAYLIGHT\nDTSTART:16010101T020000\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\n"
       "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3\nEND:DAYLIGHT\n"
       "END:VTIMEZONE\n"
       "BEGIN:VEVENT\n"
       "ORGANIZER;CN=\"Doe, Jane\";SENT-BY=\"mailto:assistant@contoso.example\":mailto:jane.doe@contoso.example\n"
       "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=Ann Lee:mailto:ann.lee@contoso.example\n"
       "ATTENDEE;ROLE=OPT-PARTICIPANT;PARTSTAT=TENTATIVE;RSVP=TRUE;CN=\"M\xC3\xBCller, J\xC3\xBCrgen\":mailto:j.mue\n"
       " ller@fabrikam.example\n"
       "ATTENDEE;CUTYPE=ROOM;ROLE=NON-PARTICIPANT;PARTSTAT=ACCEPTED;CN=Room 4.12:mailto:room412@contoso.example\n"
       "DESCRIPTION;LANGUAGE=en-US:Agenda attached.\\n\\n________________\\nMicrosoft Teams meeting\\nJoin\n"
       "  on your computer\\, mobile app or room device\\nClick here to join the meet\n"
       " ing<https:\n"
       " //teams.microsoft.com/l/meetup-join/19%3ameeting_NjQ5%40thread.v2/0?context=%7b%22Tid%22%3a%2272f9%22%7d>\\\n"
       " nMeeting ID: 312 907 115 428\\nPasscode: x7Ya3k\\n\n"
       "UID:040000008200E00074C5B7101A82E00800000000D0F7E1C4\n"
       "SUMMARY;LANGUAGE=en-US:Quarterly planning\n"
       "DTSTART;TZID=W. Europe Standard Time:20240501T090000\n"
       "DTEND;TZID=W. Europe Standard Time:20240501T100000\n"
       "CLASS:PUBLIC\nPRIORITY:5\nDTSTAMP:20240420T081500Z\nTRANSP:OPAQUE\n"
       "STATUS:CONFIRMED\n"
       "SEQUENCE:0\n"
       "LOCATION;LANGUAGE=en-US:Microsoft Teams Meeting\n"
       "X-MICROSOFT-CDO-BUSYSTATUS:TENTATIVE\n"
       "X-MICROSOFT-SKYPETEAMSMEETINGURL:https://teams.microsoft.com/l/meetup-join/19%3ameeting_NjQ5%40thread.v2/0\n"
       "X-MICROSOFT-ONLINEMEETINGCONFLINK:conf:sip:jane.doe@contoso.example\\;gruu\\;opaque=app:conf:focus:id:teams\n"
       "X-MICROSOFT-ONLINEMEETINGINFORMATION:{\"OnlineMeetingChannelId\":null\\,\"OnlineMeetingProvider\":3}\n"
       "BEGIN:VALARM\nDESCRIPTION:REMINDER\nTRIGGER;RELATED=START:-PT15M\nACTION:DISPLAY\nEND:VALARM\n"
       "END:VEVENT\nEND:VCALENDAR\n",
       {work_event({.uid = "040000008200E00074C5B7101A82E00800000000D0F7E1C4",
                    .title = "Quarterly planning",
                    .description = "Agenda attached.\n\n________________\nMicrosoft Teams meeting\nJoin on your "
                                   "computer, mobile app or room device\nClick here to join the meeting<https://"
                                   "teams.microsoft.com/l/meetup-join/19%3ameeting_NjQ5%40thread.v2/0?context=%7b%22"
                                   "Tid%22%3a%2272f9%22%7d>\nMeeting ID: 312 907 115 428\nPasscode: x7Ya3k\n",
                    .location = "Microsoft Teams Meeting",
                    .starts_at = 1714554000,
                    .ends_at = 1714557600,
                    .organizer = "jane.doe@contoso.example",
                    .status = "confirmed"})}},
      // The link in LOCATION is folded in the middle and wins over the one
      // in the description.
      {"zoom-request",
       "BEGIN:VCALENDAR\nPRODID:-//zoom.us//iCalendar Event//EN\nVERSION:2.0\nCALSCALE:GREGORIAN\nMETHOD:REQUEST\n"
       "BEGIN:VEVENT\n"
       "DTSTAMP:20240425T120000Z\n"
       "DTSTART:20240502T150000Z\n"
       "DTEND:20240502T154500Z\n"
       "SUMMARY:Design review\n"
       "UID:20240425T120000Z-81234567890@fe80:0:0:0:0:0:0:1\n"
       "TZID:Europe/Berlin\n"
       "DESCRIPTION:Ann Lee is inviting you to a scheduled Zoom meeting.\\n\\nJoin Zo\n"
       " om Meeting\\nhttps://us02web.zoom.us/j/81234567890?pwd=aBcDeF\\n\\nMeeting ID:\n"
       "  812 3456 7890\\nPasscode: 246810\\n\n"
       "LOCATION:https://us02web.zoom.us/j/81234567890?pwd=aBcD\n"
       " eF\n"
       "ORGANIZER;CN=Ann Lee:mailto:ann.lee@example.com\n"
       "ATTENDEE;CN=Bob;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:bob@example.com\n"
       "ATTENDEE;CN=Carol;PARTSTAT=ACCEPTED:mailto:carol@example.com\n"
       "STATUS:CONFIRMED\n"
       "BEGIN:VALARM\nTRIGGER:-PT10M\nACTION:DISPLAY\nDESCRIPTION:Reminder\nEND:VALARM\n"
       "END:VEVENT\nEND:VCALENDAR\n",
       {work_event({.uid = "20240425T120000Z-81234567890@fe80:0:0:0:0:0:0:1",
                    .title = "Design review",
                    .description = "Ann Lee is inviting you to a scheduled Zoom meeting.\n\nJoin Zoom Meeting\n"
                                   "https://us02web.zoom.us/j/81234567890?pwd=aBcDeF\n\nMeeting ID: 812 3456 7890\n"
                                   "Passcode: 246810\n",
                    .location = "https://us02web.zoom.us/j/81234567890?pwd=aBcDeF",
                    .starts_at = 1714662000,
                    .ends_at = 1714664700,
                    .organizer = "ann.lee@example.com",
                    .status = "confirmed",
                    .join_url = "https://us02web.zoom.us/j/81234567890?pwd=aBcDeF"})}},
      {"teams-cancellation",
       "BEGIN:VCALENDAR\nMETHOD:CANCEL\nPRODID:Microsoft Exchange Server 2010\nVERSION:2.0\n"
       "BEGIN:VEVENT\n"
       "ORGANIZER;CN=\"Doe, Jane\":mailto:jane.doe@contoso.example\n"
       "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=FALSE;CN=Ann Lee:mailto:ann.lee@contoso.example\n"
       "DESCRIPTION;LANGUAGE=en-US:Moved to next quarter. The old link (https://teams.microsoft.com/l/meetup-join/\n"
       " 19%3ameeting_NjQ5%40thread.v2/0) no longer works.\n"
       "UID:040000008200E00074C5B7101A82E00800000000D0F7E1C4\n"
       "SUMMARY;LANGUAGE=en-US:Canceled: Quarterly planning\n"
       "DTSTART:20240501T070000Z\n"
       "DTEND:20240501T080000Z\n"
       "PRIORITY:1\n"
       "STATUS:CANCELLED\n"
       "SEQUENCE:1\n"
       "LOCATION;LANGUAGE=en-US:Microsoft Teams Meeting\n"
       "X-MICROSOFT-CDO-BUSYSTATUS:FREE\n"
       "END:VEVENT\nEND:VCALENDAR\n",
       {work_event({.uid = "040000008200E00074C5B7101A82E00800000000D0F7E1C4",
                    .title = "Canceled: Quarterly planning",
                    .description = "Moved to next quarter. The old link (https://teams.microsoft.com/l/meetup-join/"
                                   "19%3ameeting_NjQ5%40thread.v2/0) no longer works.",
                    .location = "Microsoft Teams Meeting",
                    .starts_at = 1714546800,
                    .ends_at = 1714550400,
                    .organizer = "jane.doe@contoso.example",
                    .status = "cancelled",
                    .join_url = "https://teams.microsoft.com/l/meetup-join/19%3ameeting_NjQ5%40thread.v2/0"})}},
  });
}

TEST(ParseIcs, LeadingByteOrderMarkIsSkipped) {
  // The three bytes are U+FEFF in UTF-8. If they were not skipped, the first line would no longer
  // read BEGIN:VCALENDAR and the whole text would be lost.
  auto events = parse_ics("\xEF\xBB\xBF" + one_event("DTSTART:20240501T090000Z\n"), work_account());
  EXPECT_EQ(events.size(), 1u);
}

TEST(ParseIcs, UnreadableTextGivesNoEvents) {
  // A single line without a colon, or a missing END:VCALENDAR, discards the whole text, even
  // though the event in it has a readable start. This is stricter than for a bad DTSTART, which
  // costs only its own event. The bare LF line ends are not the reason, since other tests read
  // such text.
  const char* texts[] = {
      "",
      "<html><body>BEGIN:VCALENDAR is mentioned here</body></html>",
      "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART:20240501T090000Z\nbroken line\nEND:VEVENT\nEND:VCALENDAR\n",
      "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART:20240501T090000Z\nEND:VEVENT\n",
  };
  for (const char* text : texts) EXPECT_TRUE(parse_ics(text, work_account()).empty()) << text;
}

TEST(NextFeedEvent, WalksTheEventsOfEveryTextInOrder) {
  // Four texts in a row: one with an event, one that is no calendar, one with no events, and one
  // with two. The second and third give nothing, and the cursor has to step over both; if it
  // reported the end there, x and y would never be seen.
  FeedEventCursor cursor({one_event("DTSTART:20240501T090000Z\nSUMMARY:first\n"), "not a calendar",
                          "BEGIN:VCALENDAR\nEND:VCALENDAR\n",
                          "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:x\nDTSTART:20240502T090000Z\nEND:VEVENT\n"
                          "BEGIN:VEVENT\nUID:y\nDTSTART:20240503T090000Z\nEND:VEVENT\nEND:VCALENDAR\n"},
                         work_account());
  std::vector<std::string> seen;
  while (auto event = next_feed_event(cursor)) seen.push_back(event->uid + "/" + event->title);
  // UID and title are joined to check identity and order in one comparison. The events of the last
  // text have no SUMMARY and so show the placeholder title.
  EXPECT_EQ(seen, (std::vector<std::string>{"u1/first", "x/(no title)", "y/(no title)"}));
  // Asking again after the end must give no event once more, not start over or fail.
  EXPECT_FALSE(next_feed_event(cursor));

  // With no texts at all the very first call already reports the end.
  FeedEventCursor empty({}, work_account());
  EXPECT_FALSE(next_feed_event(empty));
}

}  // namespace
}  // namespace tovra
