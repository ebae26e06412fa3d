#pragma once
// Small text helpers shared across the library.

#include <string>
#include <string_view>

namespace tovra {

// White space as the store understands it: ASCII blanks and the Unicode
// spaces a pasted path or address may carry.
std::string_view trim(std::string_view text);
bool is_blank(std::string_view text);
std::string ascii_lower(std::string_view text);

}  // namespace tovra
