#include "common/civil_time.hpp"

#include <cstdio>

namespace tovra {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string two_digits(int value) {
  char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

std::string civil_date_text(const CivilTime& t) {
  return year_text(t.year) + "-" + two_digits(t.month) + "-" + two_digits(t.day);
}

}  // namespace

bool is_datable(std::int64_t seconds) { return seconds >= kEarliestDatable && seconds <= kLatestDatable; }

CivilTime utc_civil_time(std::int64_t seconds) {
  // Days since 1970-01-01 to a civil date (H. Hinnant's days-to-civil).
  std::int64_t days = floor_div(seconds, 86400);
  std::int64_t of_day = seconds - days * 86400;
  std::int64_t z = days + 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = yoe + era * 400 + (t.month <= 2 ? 1 : 0);
  t.hour = static_cast<int>(of_day / 3600);
  t.minute = static_cast<int>(of_day % 3600 / 60);
  t.second = static_cast<int>(of_day % 60);
  return t;
}

std::string year_text(std::int64_t year) {
  char buffer[32];
  if (year < 0) {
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
