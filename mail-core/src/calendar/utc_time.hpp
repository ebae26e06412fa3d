#pragma once
// UTC instants as calendar requests write and read them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/civil_time.hpp"

namespace tovra {

// The instants the calendar code represents: the years -9999 to 9999 (up to
// 9999-12-30 22:00:00 UTC). Times outside give fixed fallbacks or fail.
inline constexpr std::int64_t kEarliestCalendarTime = kEarliestDatable;
inline constexpr std::int64_t kLatestCalendarTime = kLatestDatable;
bool is_calendar_time(std::int64_t seconds);

// "%Y%m%dT%H%M%SZ" in UTC (a CalDAV time range); "19700101T000000Z" out of range.
std::string ical_utc_time(std::int64_t seconds);
// "%Y-%m-%dT%H:%M:%SZ" in UTC (a Graph calendar view); "1970-01-01T00:00:00Z" out of range.
std::string iso_utc_time(std::int64_t seconds);

// Reads "YYYY-MM-DDTHH:MM:SSZ" exactly (an RFC 3339 UTC timestamp without fraction).
std::optional<std::int64_t> parse_rfc3339_utc(std::string_view text);

// Reads exactly `count` ASCII digits at the start of text.
std::optional<int> read_digits(std::string_view text, std::size_t count);

}  // namespace tovra
