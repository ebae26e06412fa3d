/*
 * Computes Unix seconds from a Date value by consuming the text from left to right, where each
 * step takes exactly the form it expects or ends the read with none. A second function walks the
 * same way up to a short year and rebuilds the text with the year in full; it checks nothing after
 * the year, so its result still has to be read as a date.
 */
#include "message/mime/plain_date.hpp"

#include <array>

#include "common/civil_time.hpp"

namespace tovra::mime {
namespace {

// A step that fails leaves the position where it was, so callers can try one alternative after
// another, as is done for the zone's sign. It holds only a view, and the text must outlive it.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool done() const { return text_.empty(); }

  bool take(std::string_view expected) {
    if (text_.substr(0, expected.size()) != expected) return false;
    text_.remove_prefix(expected.size());
    return true;
  }

  std::string_view rest() const { return text_; }

  // Exactly between min_digits and max_digits decimal digits.
  std::optional<int> number(std::size_t min_digits, std::size_t max_digits) {
    std::size_t n = 0;
    int value = 0;
    while (n < text_.size() && n < max_digits && text_[n] >= '0' && text_[n] <= '9') value = value * 10 + (text_[n++] - '0');
    // A further digit after max_digits fails the read instead of splitting the number: "123" read
    // as one or two digits gives none, not 12.
    if (n < min_digits || (n < text_.size() && text_[n] >= '0' && text_[n] <= '9')) return std::nullopt;
    text_.remove_prefix(n);
    return value;
  }

  // The index of the first of names the text starts with.
  template <std::size_t N>
  std::optional<int> one_of(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      if (take(names[i])) return static_cast<int>(i);
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
};

// The comma and blank belong to each name, so "Mon" without them is not taken and the day's number
// then fails on the "M".
constexpr std::array<std::string_view, 7> kWeekdays = {"Mon, ", "Tue, ", "Wed, ", "Thu, ", "Fri, ", "Sat, ", "Sun, "};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::optional<std::int64_t> read_plain_date(std::string_view value) {
  Cursor at(value);
  (void)at.one_of(kWeekdays);  // GMime does not check it against the date
  const std::optional<int> day = at.number(1, 2);
  if (!day || !at.take(" ")) return std::nullopt;
  const std::optional<int> month = at.one_of(kMonths);
  if (!month || !at.take(" ")) return std::nullopt;
  const std::optional<int> year = at.number(4, 4);
  if (!year || *year < 1000 || !at.take(" ")) return std::nullopt;
  const std::optional<int> hour = at.number(2, 2);
  if (!hour || !at.take(":")) return std::nullopt;
  const std::optional<int> minute = at.number(2, 2);
  if (!minute || !at.take(":")) return std::nullopt;
  const std::optional<int> second = at.number(2, 2);
  if (!second || !at.take(" ")) return std::nullopt;
  int sign = 0;
  if (at.take("+")) sign = 1;
  else if (at.take("-")) sign = -1;
  else return std::nullopt;
  const std::optional<int> zone = at.number(4, 4);
  if (!zone || !at.done()) return std::nullopt;
  const int zone_hours = *zone / 100, zone_minutes = *zone % 100;
  // The day is not checked here but left to civil_to_unix, which may answer none. Second 60 is
  // refused.
  if (*hour > 23 || *minute > 59 || *second > 59 || zone_hours > 23 || zone_minutes > 59) return std::nullopt;
  const std::optional<std::int64_t> utc = civil_to_unix(*year, *month + 1, *day, *hour, *minute, *second);
  if (!utc) return std::nullopt;
  // Local time runs ahead of UTC for "+", so the offset is subtracted: 12:00:00 +0530 loses 19800
  // seconds and becomes 06:30:00 UTC.
  return *utc - sign * (zone_hours * 3600 + zone_minutes * 60);
}

std::optional<std::string> with_full_year(std::string_view value) {
  Cursor at(value);
  (void)at.one_of(kWeekdays);
  if (!at.number(1, 2) || !at.take(" ") || !at.one_of(kMonths) || !at.take(" ")) return std::nullopt;
  // The offset of the year in value, found from how much the cursor has left; it is 6 for "1 Jan
  // 99".
  const std::size_t year_at = value.size() - at.rest().size();
  const std::optional<int> year = at.number(2, 3);
  if (!year) return std::nullopt;
  // The count is needed beside the number, since "049" and "49" both read as 49 but mean 1949 and
  // 2049.
  const std::size_t digits = value.size() - at.rest().size() - year_at;
  // Two digits from 00 to 49 are 2000-2049, from 50 1950-1999; three count
  // from 1900 (101 is 2001).
  const int full = digits == 2 && *year < 50 ? 2000 + *year : 1900 + *year;
  return std::string(value.substr(0, year_at)) + std::to_string(full) + std::string(at.rest());
}

}  // namespace tovra::mime
