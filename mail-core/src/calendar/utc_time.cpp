#include "calendar/utc_time.hpp"

#include <cstdio>

#include <date/date.h>

namespace tovra {
namespace {

struct Civil {
  int year, month, day, hour, minute, second;
};

Civil to_civil(std::int64_t seconds) {
  using namespace std::chrono;
  const date::sys_seconds instant{std::chrono::seconds(seconds)};
  const auto day_point = date::floor<date::days>(instant);
  const date::year_month_day ymd{day_point};
  const date::hh_mm_ss<std::chrono::seconds> time{instant - day_point};
  return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(time.hours().count()),
          int(time.minutes().count()), int(time.seconds().count())};
}

// chrono-style %Y: four digits, and a sign for years outside 0..9999.
std::string year_text(int year) {
  char buffer[16];
  if (year >= 0 && year <= 9999) std::snprintf(buffer, sizeof buffer, "%04d", year);
  else std::snprintf(buffer, sizeof buffer, "%c%04d", year < 0 ? '-' : '+', year < 0 ? -year : year);
  return buffer;
}

std::string format(std::int64_t seconds, bool extended) {
  const Civil c = to_civil(seconds);
  char rest[32];
  if (extended) {
    std::snprintf(rest, sizeof rest, "-%02d-%02dT%02d:%02d:%02dZ", c.month, c.day, c.hour, c.minute, c.second);
  } else {
    std::snprintf(rest, sizeof rest, "%02d%02dT%02d%02d%02dZ", c.month, c.day, c.hour, c.minute, c.second);
  }
  return year_text(c.year) + rest;
}

}  // namespace

bool is_calendar_time(std::int64_t seconds) {
  return seconds >= kEarliestCalendarTime && seconds <= kLatestCalendarTime;
}

std::string ical_utc_time(std::int64_t seconds) {
  return is_calendar_time(seconds) ? format(seconds, false) : "19700101T000000Z";
}

std::string iso_utc_time(std::int64_t seconds) {
  return is_calendar_time(seconds) ? format(seconds, true) : "1970-01-01T00:00:00Z";
}

std::optional<std::int64_t> civil_to_unix(int year, int month, int day, int hour, int minute, int second) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const date::year_month_day ymd{date::year{year}, date::month{unsigned(month)}, date::day{unsigned(day)}};
  if (!ymd.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  const std::int64_t days = date::sys_days{ymd}.time_since_epoch().count();
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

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
  auto year = read_digits(t, 4), month = read_digits(t.substr(5), 2), day = read_digits(t.substr(8), 2),
       hour = read_digits(t.substr(11), 2), minute = read_digits(t.substr(14), 2),
       second = read_digits(t.substr(17), 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  return civil_to_unix(*year, *month, *day, *hour, *minute, *second);
}

}  // namespace tovra
