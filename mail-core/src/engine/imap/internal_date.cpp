/*
 * Reads a date from front to back with two small readers that cut what they accept off the view,
 * so each check sees just what is left. A mismatch at any point gives no value, and so does text
 * left over after the zone. The fields are first turned into seconds as if they were UTC, then the
 * zone offset is taken off.
 */
#include "engine/imap/internal_date.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "common/civil_time.hpp"
#include "common/text.hpp"

namespace tovra::imap {
namespace {

// With fewer than min_digits digits it fails and leaves text where it was, though out has already
// changed. The callers here ask for at most four digits, so out cannot overflow.
bool read_number(std::string_view& text, std::size_t min_digits, std::size_t max_digits, int& out) {
  std::size_t n = 0;
  out = 0;
  while (n < text.size() && n < max_digits && text[n] >= '0' && text[n] <= '9') out = out * 10 + (text[n++] - '0');
  if (n < min_digits) return false;
  text.remove_prefix(n);
  return true;
}

bool read_char(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<std::int64_t> parse_internal_date(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                              "jul", "aug", "sep", "oct", "nov", "dec"};
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, zone = 0;
  if (!read_number(text, 1, 2, day) || !read_char(text, '-') || text.size() < 3) return std::nullopt;
  std::string month_text = ascii_lower(text.substr(0, 3));
  auto month = std::find(kMonths.begin(), kMonths.end(), month_text);
  if (month == kMonths.end()) return std::nullopt;
  text.remove_prefix(3);
  if (!read_char(text, '-') || !read_number(text, 4, 4, year) || !read_char(text, ' ') ||
      !read_number(text, 2, 2, hour) || !read_char(text, ':') || !read_number(text, 2, 2, minute) ||
      !read_char(text, ':') || !read_number(text, 2, 2, second) || !read_char(text, ' ') || text.empty()) {
    return std::nullopt;
  }
  char sign = text.front();
  if (sign != '+' && sign != '-') return std::nullopt;
  text.remove_prefix(1);
  if (!read_number(text, 4, 4, zone) || !text.empty()) return std::nullopt;
  // The zone was read as one number: "0530" gives 530, so 5 hours and 30 minutes.
  int zone_hours = zone / 100, zone_minutes = zone % 100;
  if (zone_hours >= 24 || zone_minutes >= 60) return std::nullopt;
  const int m = static_cast<int>(month - kMonths.begin()) + 1;
  std::optional<std::int64_t> local = civil_to_unix(year, m, day, hour, minute, second);
  if (!local) return std::nullopt;
  // For "02:44:25 -0700" the offset is -25200, and subtracting it moves the time forward to
  // 09:44:25 UTC.
  const std::int64_t offset = (zone_hours * 3600 + zone_minutes * 60) * (sign == '-' ? -1 : 1);
  return *local - offset;
}

}  // namespace tovra::imap
