// The calendar's window of whole UTC days and the request texts that name it.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "calendar/graph_calendar.hpp"
#include "calendar/utc_time.hpp"
#include "commands/calendar_window.hpp"

namespace tovra::cli {
namespace {

constexpr std::int64_t kDay = 86400;
// Extreme inputs: multiplying such a day count by 86400 would overflow, so the window has to limit
// counts before it uses them.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// 2026-03-01 00:00:00 UTC and 23:30 that day.
constexpr std::int64_t kMarch1 = 1772323200;
constexpr std::int64_t kMarch1Late = kMarch1 + 23 * 3600 + 1800;

// now, days and back are the arguments; from and to are the expected window. to is the midnight
// after the last day covered.
struct WindowCase {
  const char* name;
  std::int64_t now;
  std::int64_t days;
  std::int64_t back;
  std::int64_t from;
  std::int64_t to;
};

// Today counts in addition to the days ahead, so 7 days end at March 1 plus 8. Days are rounded
// down, also before 1970: -86401 lies in the day starting at -172800, where division toward zero
// would give -86400. For the rows near the edge, let n be the whole days from March 1 to the last
// midnight: n days would end one day past it and are cut back, n - 1 end exactly on it, and n - 2
// end one day before.
TEST(CalendarWindow, WholeUtcDaysAroundToday) {
  const WindowCase cases[] = {
      {"default-late-evening", kMarch1Late, 7, 0, kMarch1, kMarch1 + 8 * kDay},
      {"exactly-midnight", kMarch1, 7, 0, kMarch1, kMarch1 + 8 * kDay},
      {"one-second-before-midnight", kMarch1 - 1, 0, 0, kMarch1 - kDay, kMarch1},
      {"single-day", kMarch1Late, 0, 0, kMarch1, kMarch1 + kDay},
      {"negative-days-is-zero", kMarch1Late, -3, 0, kMarch1, kMarch1 + kDay},
      {"back-one-covers-yesterday", kMarch1Late, 0, 1, kMarch1 - kDay, kMarch1 + kDay},
      {"negative-back-is-zero", kMarch1Late, 2, -5, kMarch1, kMarch1 + 3 * kDay},
      {"before-1970", -kDay - 1, 0, 0, -2 * kDay, -kDay},
      // Counts beyond the years the calendar can write stop at its edges.
      {"largest-days", kMarch1Late, kMax, 0, kMarch1, kLastCalendarMidnight},
      {"largest-back", kMarch1Late, 0, kMax, kFirstCalendarMidnight, kMarch1 + kDay},
      {"both-largest", kMarch1Late, kMax, kMax, kFirstCalendarMidnight, kLastCalendarMidnight},
      {"smallest-counts", kMarch1Late, kMin, kMin, kMarch1, kMarch1 + kDay},
      {"days-just-past-the-edge", kMarch1, (kLastCalendarMidnight - kMarch1) / kDay, 0, kMarch1,
       kLastCalendarMidnight},
      {"days-one-short-of-the-edge", kMarch1, (kLastCalendarMidnight - kMarch1) / kDay - 1, 0, kMarch1,
       kLastCalendarMidnight},
      {"days-two-short-of-the-edge", kMarch1, (kLastCalendarMidnight - kMarch1) / kDay - 2, 0, kMarch1,
       kLastCalendarMidnight - kDay},
      {"now-at-the-largest-time", kMax, 1, 1, kLastCalendarMidnight - kDay, kLastCalendarMidnight},
      {"now-at-the-smallest-time", kMin, 1, 1, kFirstCalendarMidnight, kFirstCalendarMidnight + 2 * kDay},
  };
  for (const auto& c : cases) {
    const CalendarWindow window = calendar_window(c.now, c.days, c.back);
    EXPECT_EQ(window.from, c.from) << c.name;
    EXPECT_EQ(window.to, c.to) << c.name;
    // The remainder of a negative multiple is also 0 in C++, so this check holds for windows
    // before 1970 too.
    EXPECT_EQ(window.from % kDay, 0) << c.name;
    EXPECT_EQ(window.to % kDay, 0) << c.name;
    // Even at the clamped edges a window must cover at least one day.
    EXPECT_LT(window.from, window.to) << c.name;
  }
}

TEST(CalendarWindow, EdgesAreTheCalendarsFirstAndLastMidnights) {
  // 9999-12-30 and -9999-01-02: the last and first whole UTC days the date
  // texts of CalDAV and Graph requests can name.
  EXPECT_EQ(ical_utc_time(kLastCalendarMidnight), "99991230T000000Z");
  // The 1970 text is what ical_utc_time gives for the day before the first midnight, as the next
  // check shows. Getting another text here and that one a day earlier fixes where the range
  // begins.
  EXPECT_NE(ical_utc_time(kFirstCalendarMidnight), "19700101T000000Z");
  EXPECT_EQ(ical_utc_time(kFirstCalendarMidnight - kDay), "19700101T000000Z");
  // The far end must still appear with a four-digit year in the request.
  EXPECT_EQ(graph_calendar_view_url("https://g", kMarch1, kLastCalendarMidnight),
            "https://g/v1.0/me/calendarView?startDateTime=2026-03-01T00:00:00Z&endDateTime=9999-12-30T00:00:00Z"
            "&$top=250&$orderby=start/dateTime");
}

}  // namespace
}  // namespace tovra::cli
