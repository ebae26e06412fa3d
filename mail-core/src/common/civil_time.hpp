#pragma once
// Civil dates and times in UTC on the proleptic Gregorian calendar, for every
// module that turns Unix seconds into dates or back. Texts written into
// archives are in UTC too, so the same archive reads the same on every
// computer.

#include <cstdint>
#include <optional>
#include <string>

namespace tovra {

// The span of Unix seconds that dates are written for; a time outside it is
// shown as undated rather than as a year nobody can read.
inline constexpr std::int64_t kEarliestDatable = -377705023201;
inline constexpr std::int64_t kLatestDatable = 253402207200;
bool is_datable(std::int64_t seconds);

struct CivilTime {
  std::int64_t year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0, minute = 0, second = 0;
};

// The civil date and time of an instant in the datable span.
CivilTime utc_civil_time(std::int64_t seconds);

// Unix seconds of a civil date and time read as UTC; nothing for an invalid
// date (31 February, 29 February of a common year) or a time outside
// 00:00:00 to 23:59:60.
std::optional<std::int64_t> civil_to_unix(int year, int month, int day, int hour, int minute, int second);

// A year as dates write it: at least four digits, a minus sign before years
// before year 0.
std::string year_text(std::int64_t year);

// A calendar or clock field padded to two digits: "07".
std::string two_digits(int value);

// "%Y-%m-%dT%H:%M:%SZ" in UTC, or empty text outside the datable span.
std::string archive_iso_time(std::int64_t seconds);

// "%Y-%m-%d" in UTC, or "undated" outside the datable span.
std::string archive_name_date(std::int64_t seconds);

}  // namespace tovra
