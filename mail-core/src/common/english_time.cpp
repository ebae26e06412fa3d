/*
 * Breaks Unix seconds into calendar fields through the C library and writes them by a pattern,
 * taking names from its own English tables so that the process locale has no say. format_english
 * prints whatever fields it is given and converts no zone, so the choice between utc_time and
 * local_time decides which clock the text shows.
 */
#include "common/english_time.hpp"

#include "common/civil_time.hpp"

#include <array>
#include <cstdio>

namespace tovra {
namespace {

constexpr std::array<std::string_view, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",
                                                      "May",     "June",     "July",      "August",
                                                      "September", "October", "November", "December"};

// An index outside the table gives the fallback instead of reading past its end; the sign is
// tested before the cast, which would make a negative index huge.
std::string_view pick(std::string_view fallback, auto const& names, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < names.size() ? names[static_cast<std::size_t>(index)]
                                                                        : fallback;
}

}  // namespace

std::optional<std::tm> utc_time(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm out{};
  // Null means the year does not fit tm's int field.
  if (!gmtime_r(&t, &out)) return std::nullopt;
  return out;
}

std::optional<std::tm> local_time(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm out{};
  if (!localtime_r(&t, &out)) return std::nullopt;
  return out;
}

std::string format_english(const std::tm& time, std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A lone "%" at the end of the pattern has no letter after it and is copied as it stands.
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    char spec = pattern[++i];
    // Only "%-d" is known with a hyphen; "%-m" reaches the default case and comes out unchanged.
    if (spec == '-' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
      ++i;
      out += std::to_string(time.tm_mday);
      continue;
    }
    switch (spec) {
      case 'a': out += pick("?", kShortDays, time.tm_wday); break;
      case 'A': out += pick("?", kDays, time.tm_wday); break;
      case 'b': out += pick("?", kShortMonths, time.tm_mon); break;
      case 'B': out += pick("?", kMonths, time.tm_mon); break;
      case 'd': out += two_digits(time.tm_mday); break;
      case 'e': {
        std::string day = std::to_string(time.tm_mday);
        out += day.size() < 2 ? " " + day : day;
        break;
      }
      case 'm': out += two_digits(time.tm_mon + 1); break;
      case 'Y': out += std::to_string(static_cast<long long>(time.tm_year) + 1900); break;
      case 'H': out += two_digits(time.tm_hour); break;
      case 'M': out += two_digits(time.tm_min); break;
      case 'S': out += two_digits(time.tm_sec); break;
      case 'z': {
        // tm_gmtoff is in seconds east of UTC. For -12600 this gives -210 minutes, then sign '-'
        // and 210, written as "-0330".
        long offset = time.tm_gmtoff / 60;
        char sign = offset < 0 ? '-' : '+';
        if (offset < 0) offset = -offset;
        out += sign + two_digits(static_cast<int>(offset / 60)) + two_digits(static_cast<int>(offset % 60));
        break;
      }
      case '%': out += '%'; break;
      default:
        out += '%';
        out += spec;
    }
  }
  return out;
}

std::string rfc5322_date_utc(std::int64_t unix_seconds) {
  auto time = utc_time(unix_seconds);
  if (!time) return "";
  // The zone is literal text, true only because the fields come from utc_time.
  return format_english(*time, "%a, %-d %b %Y %H:%M:%S +0000");
}

}  // namespace tovra
