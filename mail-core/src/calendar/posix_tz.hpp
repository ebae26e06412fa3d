#pragma once
// The POSIX TZ rule a compiled zone file ends with ("CET-1CEST,M3.5.0,M10.5.0/3"):
// it gives the zone's offset for every instant after the file's last
// transition. Read with the extensions of RFC 8536: a rule's time of day may
// be negative or run past 24 hours (-167 to 167), and daylight time may last
// the whole year.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovra {

// The day of the year a change falls on.
struct PosixTzDay {
  enum class Form {
    julian,          // Jn: day 1 to 365, 29 February never counted
    zero_based,      // n: day 0 to 365, 29 February counted
    month_week_day,  // Mm.w.d: weekday d (0 Sunday) of week w (5 the last) of month m
  };
  Form form = Form::month_week_day;
  int day = 0;  // Jn and n
  int month = 0, week = 0, weekday = 0;
};

struct PosixTzChange {
  PosixTzDay day;
  std::int32_t time = 7200;  // seconds after local midnight, 02:00 unless given
};

struct PosixTzDaylight {
  std::int32_t offset = 0;  // seconds east of UTC
  PosixTzChange start;      // at local standard time
  PosixTzChange end;        // at local daylight time
};

struct PosixTz {
  std::int32_t standard_offset = 0;  // seconds east of UTC
  std::optional<PosixTzDaylight> daylight;
};

// The rule, or nothing when the text is not one. Daylight time without its
// two changes is refused: the file names no dates to use.
std::optional<PosixTz> parse_posix_tz(std::string_view text);

// The offset east of UTC in force at a Unix instant. Instants beyond the years
// -9999 to 9999 follow the rule of the nearest of those years.
std::int64_t posix_tz_offset_at(const PosixTz& rule, std::int64_t instant);

}  // namespace tovra
