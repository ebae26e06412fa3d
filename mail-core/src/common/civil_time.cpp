/*
 * Converts between Unix seconds and UTC calendar fields with the date library, and writes those
 * fields as fixed-width text. The archive functions check is_datable before converting, while
 * utc_civil_time makes no check and leaves that to its callers.
 */
#include "common/civil_time.hpp"

#include <chrono>
#include <cstdio>

#include <date/date.h>

namespace tovra {
namespace {

std::string civil_date_text(const CivilTime& t) {
  return year_text(t.year) + "-" + two_digits(t.month) + "-" + two_digits(t.day);
}

}  // namespace

std::string two_digits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

bool is_datable(std::int64_t seconds) { return seconds >= kEarliestDatable && seconds <= kLatestDatable; }

CivilTime utc_civil_time(std::int64_t seconds) {
  const date::sys_seconds instant{std::chrono::seconds(seconds)};
  // floor, not truncation, keeps the time of day non-negative before 1970: second -1 falls on day
  // -1 at 23:59:59, giving 1969-12-31.
  const auto day_point = date::floor<date::days>(instant);
  const date::year_month_day ymd{day_point};
  const date::hh_mm_ss<std::chrono::seconds> time{instant - day_point};
  CivilTime t;
  t.year = int(ymd.year());
  t.month = static_cast<int>(unsigned(ymd.month()));
  t.day = static_cast<int>(unsigned(ymd.day()));
  t.hour = static_cast<int>(time.hours().count());
  t.minute = static_cast<int>(time.minutes().count());
  t.second = static_cast<int>(time.seconds().count());
  return t;
}

std::optional<std::int64_t> civil_to_unix(int year, int month, int day, int hour, int minute, int second) {
  // Checked before the casts below, which would turn a negative month or day into a large unsigned
  // value.
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const date::year_month_day ymd{date::year{year}, date::month{unsigned(month)}, date::day{unsigned(day)}};
  // ok() catches days the month lacks. Second 60 admits leap seconds and yields the same number as
  // the next minute's second 0.
  if (!ymd.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  const std::int64_t days = date::sys_days{ymd}.time_since_epoch().count();
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::string year_text(std::int64_t year) {
  char buffer[32];
  if (year < 0) {
    // The sign stands outside the padding, since %04lld would count it as a digit place: -5 gives
    // "-0005", not "-005".
    std::snprintf(buffer, sizeof buffer, "-%04lld", static_cast<long long>(-year));
  } else {
    std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(year));
  }
  return buffer;
}

std::string archive_iso_time(std::int64_t seconds) {
  if (!is_datable(seconds)) return "";
  CivilTime t = utc_civil_time(seconds);
  return civil_date_text(t) + "T" + two_digits(t.hour) + ":" + two_digits(t.minute) + ":" + two_digits(t.second) +
         "Z";
}

std::string archive_name_date(std::int64_t seconds) {
  if (!is_datable(seconds)) return "undated";
  return civil_date_text(utc_civil_time(seconds));
}

}  // namespace tovra
