#pragma once
// The small texts of text output: dates in local time, cells cut to their
// width, byte sizes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovra::cli {

// Unix seconds the date library can show: early in the year -9999 to
// 30 December 9999, 22:00 UTC.
inline constexpr std::int64_t kEarliestShownTime = -377705023201;
inline constexpr std::int64_t kLatestShownTime = 253402207200;

// "%Y-%m-%d %H:%M" in the local time zone; empty out of range.
std::string format_local_datetime(std::int64_t seconds);

// The date column of the message list, relative to now (both local): "%H:%M"
// on the same day, "%-d %b %H:%M" in the same year, else "%Y-%m-%d"; empty
// out of range.
std::string list_date_text(std::int64_t seconds, std::int64_t now);

// White-space runs collapsed to single blanks (ends dropped); wider than
// width terminal columns: the characters that fit in width - 1 columns, less
// trailing blanks, and "…". A double-width character counts two columns.
std::string truncate_to_width(std::string_view text, std::size_t width);

// "512 B", "1.5 KB", "5.0 MB", "2.0 GB"; gigabytes is the largest unit.
std::string format_byte_size(std::uint64_t bytes);

// The text followed by blanks up to width terminal columns; a wider text is
// kept whole.
std::string pad_right(std::string_view text, std::size_t width);

}  // namespace tovra::cli
