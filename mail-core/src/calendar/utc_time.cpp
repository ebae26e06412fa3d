/*
 * Writes UTC instants in the two text forms calendar requests use, and reads one of them back.
 * Writing replaces an instant out of range with the text for 1970, while reading reports failure
 * as nothing.
 */
#include "calendar/utc_time.hpp"

#include <cstdio>

namespace tovra {
namespace {

// "%Y%m%dT%H%M%SZ", the basic form iCalendar writes.
std::string basic_form(std::int64_t seconds) {
  const CivilTime c = utc_civil_time(seconds);
  char rest[32];
  // For instant 0 this part is "0101T000000Z"; the year is put in front separately.
  std::snprintf(rest, sizeof rest, "%02d%02dT%02d%02d%02dZ", c.month, c.day, c.hour, c.minute, c.second);
  return year_text(c.year) + rest;
}

}  // namespace

bool is_calendar_time(std::int64_t seconds) { return is_datable(seconds); }

std::string ical_utc_time(std::int64_t seconds) {
  return is_calendar_time(seconds) ? basic_form(seconds) : "19700101T000000Z";
}

std::string iso_utc_time(std::int64_t seconds) {
  return is_calendar_time(seconds) ? archive_iso_time(seconds) : "1970-01-01T00:00:00Z";
}

// Longer text is fine, as only the first count characters are looked at. Keep count at 9 or below,
// or value can overflow an int.
std::optional<int> read_digits(std::string_view text, std::size_t count) {
  if (text.size() < count) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::optional<std::int64_t> parse_rfc3339_utc(std::string_view t) {
  // 2024-05-01T09:00:00Z
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
      t[19] != 'Z') {
    return std::nullopt;
  }
  // The length test above keeps these substr positions inside the text.
  auto year = read_digits(t, 4), month = read_digits(t.substr(5), 2), day = read_digits(t.substr(8), 2),
       hour = read_digits(t.substr(11), 2), minute = read_digits(t.substr(14), 2),
       second = read_digits(t.substr(17), 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  return civil_to_unix(*year, *month, *day, *hour, *minute, *second);
}

}  // namespace tovra
