/*
 * Reads a POSIX TZ rule and tells which offset from UTC it gives at an instant. Reader walks the
 * text once, and each reading function consumes its own piece or reports failure, which ends the
 * parse. For a lookup, the rule's two changes are turned into Unix instants for three neighbouring
 * years and sorted; the last change at or before the instant decides between standard and daylight
 * time.
 */
#include "calendar/posix_tz.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "calendar/utc_time.hpp"

namespace tovra {
namespace {

// A cursor over text it does not own, so the text must outlive it. A failed number or skip_while
// may leave it in the middle of a piece, so callers give up on failure and do not try another
// form.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool done() const { return at_ == text_.size(); }
  // The NUL at the end equals no character of the rule syntax, so callers can test peek without
  // asking done first.
  char peek() const { return done() ? '\0' : text_[at_]; }
  bool take(char c) {
    if (done() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // One to max_digits decimal digits.
  std::optional<int> number(int max_digits) {
    int value = 0, digits = 0;
    // The callers ask for at most three digits, so value cannot overflow. Further digits stay
    // unread: "1234" read with a limit of 3 gives 123 and leaves the "4" to fail as a separator.
    while (digits < max_digits && !done() && peek() >= '0' && peek() <= '9') {
      value = value * 10 + (text_[at_++] - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }
  // Characters while keep(c) holds; how many.
  template <class Keep>
  std::size_t skip_while(Keep keep) {
    const std::size_t from = at_;
    while (!done() && keep(peek())) ++at_;
    return at_ - from;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_quoted_name_char(char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-'; }

// "CET", or "<+03>" where the name has digits or signs; three characters at least.
bool read_name(Reader& in) {
  if (in.take('<')) return in.skip_while(is_quoted_name_char) >= 3 && in.take('>');
  return in.skip_while(is_alpha) >= 3;
}

// [+-]hh[:mm[:ss]] in seconds, hours at most max_hours.
std::optional<std::int32_t> read_clock(Reader& in, int hour_digits, int max_hours) {
  int sign = 1;
  if (in.take('-')) sign = -1;
  else in.take('+');
  const auto hours = in.number(hour_digits);
  if (!hours || *hours > max_hours) return std::nullopt;
  int minutes = 0, seconds = 0;
  if (in.take(':')) {
    const auto m = in.number(2);
    if (!m || *m > 59) return std::nullopt;
    minutes = *m;
    if (in.take(':')) {
      const auto s = in.number(2);
      if (!s || *s > 59) return std::nullopt;
      seconds = *s;
    }
  }
  // The sign covers the whole clock, not just the hours: "-1:30" is -(3600 + 1800), that is -5400.
  return sign * (*hours * 3600 + minutes * 60 + seconds);
}

// A TZ offset counts west of UTC; ours count east.
std::optional<std::int32_t> read_offset(Reader& in) {
  const auto west = read_clock(in, 2, 24);
  if (!west) return std::nullopt;
  // "CET-1" reads as -3600 west and becomes 3600; "EST5" becomes -18000.
  return -*west;
}

std::optional<PosixTzDay> read_day(Reader& in) {
  PosixTzDay day;
  if (in.take('J')) {
    const auto n = in.number(3);
    if (!n || *n < 1 || *n > 365) return std::nullopt;
    day.form = PosixTzDay::Form::julian;
    day.day = *n;
    return day;
  }
  if (in.take('M')) {
    const auto month = in.number(2);
    if (!month || *month < 1 || *month > 12 || !in.take('.')) return std::nullopt;
    const auto week = in.number(1);
    if (!week || *week < 1 || *week > 5 || !in.take('.')) return std::nullopt;
    const auto weekday = in.number(1);
    if (!weekday || *weekday > 6) return std::nullopt;
    day.form = PosixTzDay::Form::month_week_day;
    day.month = *month;
    day.week = *week;
    day.weekday = *weekday;
    return day;
  }
  const auto n = in.number(3);
  if (!n || *n > 365) return std::nullopt;
  day.form = PosixTzDay::Form::zero_based;
  day.day = *n;
  return day;
}

std::optional<PosixTzChange> read_change(Reader& in) {
  PosixTzChange change;
  const auto day = read_day(in);
  if (!day) return std::nullopt;
  change.day = *day;
  if (in.take('/')) {
    const auto time = read_clock(in, 3, 167);
    if (!time) return std::nullopt;
    change.time = *time;
  }
  return change;
}

std::chrono::sys_days day_in_year(int year, const PosixTzDay& day) {
  using namespace std::chrono;
  const std::chrono::year y{year};
  const sys_days new_year{y / January / 1};
  switch (day.form) {
    case PosixTzDay::Form::julian:
      // J60 is 1 March in every year. In a leap year 29 February comes before it, so it lies 60
      // days after 1 January instead of 59, and later days shift alike.
      return new_year + days{day.day - 1 + (y.is_leap() && day.day >= 60 ? 1 : 0)};
    case PosixTzDay::Form::zero_based:
      // Day 365 of a common year lands on 1 January of the next, which the sorting in
      // posix_tz_offset_at allows for.
      return new_year + days{day.day};
    case PosixTzDay::Form::month_week_day:
      break;
  }
  const month m{static_cast<unsigned>(day.month)};
  const weekday wd{static_cast<unsigned>(day.weekday)};
  // The last weekday may be the fourth: for M10.5.0 in 2024 it is 27 October, and a fifth Sunday
  // would fall in November.
  if (day.week == 5) return sys_days{y / m / wd[last]};
  return sys_days{y / m / wd[static_cast<unsigned>(day.week)]};
}

// The Unix instant of a change in year; offset is the one in force before it.
std::int64_t change_instant(int year, const PosixTzChange& change, std::int32_t offset) {
  const std::int64_t day = day_in_year(year, change.day).time_since_epoch().count();
  // Local time minus its offset gives UTC. For "CET-1CEST,M3.5.0,M10.5.0/3" the start is 7200 -
  // 3600 and the end 10800 - 7200, so both fall at 01:00 UTC.
  return day * 86400 + change.time - offset;
}

int utc_year(std::int64_t instant) {
  using namespace std::chrono;
  const sys_seconds at{seconds{instant}};
  // floor rounds towards the past, so second -1 belongs to 31 December 1969; a truncating cast
  // would put it in 1970.
  return static_cast<int>(year_month_day{floor<days>(at)}.year());
}

}  // namespace

std::optional<PosixTz> parse_posix_tz(std::string_view text) {
  Reader in(text);
  PosixTz rule;
  if (!read_name(in)) return std::nullopt;
  const auto standard = read_offset(in);
  if (!standard) return std::nullopt;
  rule.standard_offset = *standard;
  // A name and an offset alone are a complete rule without daylight time.
  if (in.done()) return rule;

  if (!read_name(in)) return std::nullopt;
  PosixTzDaylight daylight;
  // Holds unless the text gives an offset of its own: "CET-1CEST," leaves 3600 + 3600 = 7200.
  daylight.offset = rule.standard_offset + 3600;
  // When the text ends here, peek gives NUL, read_offset finds no digits and the rule is refused.
  if (in.peek() != ',') {
    const auto offset = read_offset(in);
    if (!offset) return std::nullopt;
    daylight.offset = *offset;
  }
  if (!in.take(',')) return std::nullopt;
  const auto start = read_change(in);
  if (!start || !in.take(',')) return std::nullopt;
  const auto end = read_change(in);
  if (!end || !in.done()) return std::nullopt;
  daylight.start = *start;
  daylight.end = *end;
  rule.daylight = daylight;
  return rule;
}

std::int64_t posix_tz_offset_at(const PosixTz& rule, std::int64_t instant) {
  if (!rule.daylight) return rule.standard_offset;
  const PosixTzDaylight& daylight = *rule.daylight;
  // Keeps the year, and the one on either side of it, within what std::chrono::year can hold.
  const std::int64_t at = std::clamp(instant, kEarliestCalendarTime, kLatestCalendarTime);
  const int year = utc_year(at);

  // The changes of the year before, this year and the next, in order. A
  // change may fall days outside its own year, and in a year of daylight
  // time throughout, the year's end and the next year's start fall on the
  // same instant: the later one in the list wins.
  struct Change {
    std::int64_t at;
    bool daylight;
  };
  std::array<Change, 6> changes{};
  std::size_t count = 0;
  for (int y = year - 1; y <= year + 1; ++y) {
    const Change start{change_instant(y, daylight.start, rule.standard_offset), true};
    const Change end{change_instant(y, daylight.end, daylight.offset), false};
    // South of the equator daylight time ends before it starts within a calendar year, so the pair
    // is swapped. On a tie the end goes second and wins.
    const bool northern = start.at <= end.at;
    changes[count++] = northern ? start : end;
    changes[count++] = northern ? end : start;
  }
  // Must be stable: in "EST5EDT,0/0,J365/25" one year's end and the next year's start are both
  // 05:00 UTC on 1 January. A plain sort could put the end last and switch to standard time.
  std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.at < b.at; });

  // Before the first change, the state is the opposite of the one that change sets.
  bool in_daylight = !changes.front().daylight;
  for (const Change& change : changes) {
    // A change exactly at the instant already applies.
    if (change.at > at) break;
    in_daylight = change.daylight;
  }
  return in_daylight ? daylight.offset : rule.standard_offset;
}

}  // namespace tovra
