#pragma once
// Counting and cutting UTF-8 text by characters (Unicode scalar values), as
// the help screens and the text tables measure widths.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra::cli {

// Characters in well-formed UTF-8 text (a stray byte counts as one).
std::size_t char_count(std::string_view text);

// The first count characters of the text.
std::string_view first_chars(std::string_view text, std::size_t count);

// Unicode white space (the White_Space property), for a character given as
// its code point.
bool is_unicode_space(char32_t c);

// Decodes one character at position pos and advances pos; a byte that starts
// no well-formed sequence gives U+FFFD and advances by one.
char32_t next_char(std::string_view text, std::size_t& pos);

}  // namespace tovra::cli
