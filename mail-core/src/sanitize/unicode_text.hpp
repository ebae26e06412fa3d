#pragma once
// Code-point level helpers for the text conversions and the colour rules:
// white space here is every Unicode White_Space character, so a message's
// no-break or ideographic spaces count as blanks the way a reader sees them.

#include <cstddef>
#include <string_view>
#include <vector>

namespace tovra::unicode_text {

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Pieces between runs of white space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text);

// Lines split at each line feed, a carriage return just before it belonging to
// the break; a final line feed starts no further line and empty text has none.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace tovra::unicode_text
