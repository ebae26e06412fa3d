/*
 * Formats the values and cells of text output. Dates pass through local_time, which refuses
 * seconds outside the shown range, and then format_tm; a refused date becomes an empty string.
 * Cells are measured in terminal columns rather than bytes.
 */
#include "text_format.hpp"

#include <cstdio>
#include <ctime>

#include "common/text.hpp"
#include "common/utf8.hpp"

namespace tovra::cli {
namespace {

bool local_time(std::int64_t seconds, std::tm& out) {
  if (seconds < kEarliestShownTime || seconds > kLatestShownTime) return false;
  std::time_t t = static_cast<std::time_t>(seconds);
  return localtime_r(&t, &out) != nullptr;
}

// A result that does not fit the buffer comes back empty, because strftime then returns 0.
std::string format_tm(const std::tm& tm, const char* format) {
  char buffer[64];
  std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

}  // namespace

std::string format_local_datetime(std::int64_t seconds) {
  std::tm tm{};
  if (!local_time(seconds, tm)) return {};
  return format_tm(tm, "%Y-%m-%d %H:%M");
}

std::string list_date_text(std::int64_t seconds, std::int64_t now) {
  std::tm date{};
  std::tm today{};
  if (!local_time(seconds, date)) return {};
  std::time_t now_t = static_cast<std::time_t>(now);
  // now is not range-checked, so a failed conversion falls back to the full date, which needs no
  // comparison.
  if (localtime_r(&now_t, &today) == nullptr) return format_tm(date, "%Y-%m-%d");
  if (date.tm_year == today.tm_year && date.tm_mon == today.tm_mon && date.tm_mday == today.tm_mday) {
    return format_tm(date, "%H:%M");
  }
  if (date.tm_year == today.tm_year) return format_tm(date, "%-d %b %H:%M");
  return format_tm(date, "%Y-%m-%d");
}

std::string truncate_to_width(std::string_view text, std::size_t width) {
  std::string collapsed;
  for (auto word : split_whitespace(text)) {
    if (!collapsed.empty()) collapsed += ' ';
    collapsed += word;
  }
  if (display_width(collapsed) <= width) return collapsed;
  // One column is kept for the ellipsis. At width 10, "Work account" (12 columns) keeps "Work
  // acco" and becomes "Work acco…".
  std::string cut(trim(display_prefix(collapsed, width > 0 ? width - 1 : 0)));
  return cut + "…";
}

std::string format_byte_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Stops at the last unit, so larger sizes just grow in number: 1536 bytes give "1.5 KB", and
  // 5120 gigabytes stay "5120.0 GB".
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f %s", value, kUnits[unit]);
  return buffer;
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t columns = display_width(text);
  if (columns < width) out.append(width - columns, ' ');
  return out;
}

}  // namespace tovra::cli
