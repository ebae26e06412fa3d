#pragma once
// The days the calendar subcommand shows: whole UTC days around today.

#include <cstdint>

namespace tovra::cli {

struct CalendarWindow {
  std::int64_t from = 0;  // a UTC midnight, Unix seconds
  std::int64_t to = 0;    // a UTC midnight, Unix seconds, inclusive bound
};

// The first and last UTC midnights the calendar can write as dates (the years
// -9999 to 9999): a window never reaches beyond them.
inline constexpr std::int64_t kFirstCalendarMidnight = -377704944000;
inline constexpr std::int64_t kLastCalendarMidnight = 253402128000;

// From `back` days before today's UTC midnight to the midnight after the
// `days` days following today; negative counts read as 0. Counts too large
// for the dates the calendar can write stop at its first or last midnight,
// so no value of days or back overflows.
CalendarWindow calendar_window(std::int64_t now, std::int64_t days, std::int64_t back);

}  // namespace tovra::cli
