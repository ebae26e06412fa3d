#include "commands/calendar_window.hpp"

#include <algorithm>

namespace tovra::cli {
namespace {

constexpr std::int64_t kDay = 86400;

// midnight + count days, but at most `last`; count is not negative and
// midnight lies between the two bounds, so nothing here can overflow.
std::int64_t days_after(std::int64_t midnight, std::int64_t count, std::int64_t last) {
  if (count > (last - midnight) / kDay) return last;
  return midnight + count * kDay;
}

std::int64_t days_before(std::int64_t midnight, std::int64_t count, std::int64_t first) {
  if (count > (midnight - first) / kDay) return first;
  return midnight - count * kDay;
}

}  // namespace

CalendarWindow calendar_window(std::int64_t now, std::int64_t days, std::int64_t back) {
  now = std::clamp(now, kFirstCalendarMidnight, kLastCalendarMidnight);
  std::int64_t remainder = now % kDay;
  if (remainder < 0) remainder += kDay;
  const std::int64_t midnight = now - remainder;
  days = std::max<std::int64_t>(days, 0);
  back = std::max<std::int64_t>(back, 0);
  // days + 1 would overflow for the largest count; one day after is added in
  // two steps instead.
  const std::int64_t end = days_after(days_after(midnight, days, kLastCalendarMidnight), 1, kLastCalendarMidnight);
  return {days_before(midnight, back, kFirstCalendarMidnight), end};
}

}  // namespace tovra::cli
