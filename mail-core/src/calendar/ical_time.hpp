#pragma once
// DTSTART and DTEND values: how the parser reads them, and how they become
// Unix seconds.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "calendar/ical_parser.hpp"

namespace tovra {

struct IcalDate {
  std::int64_t midnight;  // Unix seconds of 00:00 UTC of the date
};
struct IcalUtcDateTime {
  std::int64_t seconds;
};
// A wall-clock time without zone; seconds counted as if it were UTC.
struct IcalFloatingDateTime {
  std::int64_t wall;
};
// A wall-clock time in the zone named by TZID.
struct IcalZonedDateTime {
  std::int64_t wall;
  std::string tzid;
};

using IcalTime = std::variant<IcalDate, IcalUtcDateTime, IcalFloatingDateTime, IcalZonedDateTime>;

// VALUE=DATE: a date. With TZID: a local date-time in that zone, or a date.
// Otherwise: a UTC date-time (ending in Z), a floating date-time or a date.
// Anything else is unreadable.
std::optional<IcalTime> read_ical_time(const IcalProperty& property);

struct IcalInstant {
  std::int64_t seconds;
  bool all_day;
};

// Dates are midnight UTC and all-day. Floating times use the system's time
// zone and fail outside the calendar's years. A TZID is looked up by its IANA
// name as written; an unknown name, or a time outside the calendar's years,
// reads the time as UTC. The zone's offset is the one in force at the instant
// whose Unix seconds equal the wall-clock seconds.
std::optional<IcalInstant> ical_time_to_unix(const IcalTime& time);

}  // namespace tovra
