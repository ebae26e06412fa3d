#pragma once
// Small text helpers shared across the library.

#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// White space as the store understands it: ASCII blanks and the Unicode
// spaces a pasted path or address may carry.
std::string_view trim(std::string_view text);
bool is_blank(std::string_view text);
std::string ascii_lower(std::string_view text);

// The pieces of text between runs of white space (as trim understands it).
std::vector<std::string_view> split_whitespace(std::string_view text);

// The first max_chars code points of UTF-8 text (all of it when shorter).
std::string_view utf8_prefix(std::string_view text, std::size_t max_chars);
std::size_t utf8_length(std::string_view text);

}  // namespace tovra
