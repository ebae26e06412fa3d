#pragma once
// Counting and cutting UTF-8 text by characters (Unicode scalar values), as
// the help screens and the text tables measure widths.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra::cli {

// Characters in UTF-8 text (a stray byte or broken sequence counts as one).
std::size_t char_count(std::string_view text);

// The first count characters of the text.
std::string_view first_chars(std::string_view text, std::size_t count);

// The text followed by blanks up to width characters; a longer text is kept
// whole.
std::string pad_right(std::string_view text, std::size_t width);

}  // namespace tovra::cli
