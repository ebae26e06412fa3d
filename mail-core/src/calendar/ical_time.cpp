/*
 * Turns a date property into Unix seconds in two steps. read_ical_time chooses the form from the
 * parameters and the shape of the text, and ical_time_to_unix applies the offset that form needs.
 * Wall-clock times are first counted as if they were UTC and the offset east of UTC is subtracted
 * afterwards: 09:00 at an offset of 3600 becomes 08:00 UTC.
 */
#include "calendar/ical_time.hpp"

#include <ctime>

#include "calendar/utc_time.hpp"
#include "calendar/zone_directory.hpp"
#include "common/text.hpp"

namespace tovra {
namespace {

// YYYYMMDD
std::optional<std::int64_t> read_date(std::string_view v) {
  // The exact length keeps the substr positions inside the text and refuses trailing characters.
  if (v.size() != 8) return std::nullopt;
  auto year = read_digits(v, 4), month = read_digits(v.substr(4), 2), day = read_digits(v.substr(6), 2);
  if (!year || !month || !day) return std::nullopt;
  return civil_to_unix(*year, *month, *day, 0, 0, 0);
}

// YYYYMMDDTHHMMSS, seconds counted as if UTC.
std::optional<std::int64_t> read_date_time(std::string_view v) {
  if (v.size() != 15 || v[8] != 'T') return std::nullopt;
  auto year = read_digits(v, 4), month = read_digits(v.substr(4), 2), day = read_digits(v.substr(6), 2),
       hour = read_digits(v.substr(9), 2), minute = read_digits(v.substr(11), 2),
       second = read_digits(v.substr(13), 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  return civil_to_unix(*year, *month, *day, *hour, *minute, *second);
}

bool has_value_date(const IcalProperty& property) {
  const IcalParameter* value = property.parameter("VALUE");
  // Only the first value counts, compared without regard to case.
  return value != nullptr && !value->values.empty() && ascii_lower(value->values.front()) == "date";
}

// The system's offset from UTC at instant, in seconds; 0 when unknown.
std::int64_t local_offset_at(std::int64_t instant) {
  const std::time_t t = static_cast<std::time_t>(instant);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace

std::optional<IcalTime> read_ical_time(const IcalProperty& property) {
  const std::string& v = property.value;
  if (has_value_date(property)) {
    // VALUE=DATE binds the text to the date form: a date-time under it is refused, not shortened
    // to its date.
    if (auto midnight = read_date(v)) return IcalDate{*midnight};
    return std::nullopt;
  }
  if (const IcalParameter* tzid = property.parameter("TZID"); tzid != nullptr && !tzid->values.empty()) {
    if (auto wall = read_date_time(v)) return IcalZonedDateTime{*wall, tzid->values.front()};
    if (auto midnight = read_date(v)) return IcalDate{*midnight};
    return std::nullopt;
  }
  if (!v.empty() && v.back() == 'Z') {
    if (auto seconds = read_date_time(std::string_view(v).substr(0, v.size() - 1))) return IcalUtcDateTime{*seconds};
  }
  if (auto wall = read_date_time(v)) return IcalFloatingDateTime{*wall};
  if (auto midnight = read_date(v)) return IcalDate{*midnight};
  return std::nullopt;
}

std::optional<IcalInstant> ical_time_to_unix(const IcalTime& time) {
  // A date takes no offset, so its seconds are the same whatever the system's zone.
  if (const auto* date = std::get_if<IcalDate>(&time)) return IcalInstant{date->midnight, true};
  if (const auto* utc = std::get_if<IcalUtcDateTime>(&time)) return IcalInstant{utc->seconds, false};
  if (const auto* floating = std::get_if<IcalFloatingDateTime>(&time)) {
    if (!is_calendar_time(floating->wall)) return std::nullopt;
    // The wall-clock seconds also serve as the instant for the offset lookup, as they do for zoned
    // times below.
    return IcalInstant{floating->wall - local_offset_at(floating->wall), false};
  }
  // The three other forms have returned by now, so this get cannot throw. A form added to IcalTime
  // needs its own branch above.
  const auto& zoned = std::get<IcalZonedDateTime>(time);
  std::int64_t offset = 0;
  if (is_calendar_time(zoned.wall)) offset = system_zones().offset_at(zoned.tzid, zoned.wall).value_or(0);
  return IcalInstant{zoned.wall - offset, false};
}

}  // namespace tovra
