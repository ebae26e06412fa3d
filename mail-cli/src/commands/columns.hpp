#pragma once
// Left-aligned columns of the text listings (calendar, contacts, doctor).

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra::cli {

// The text followed by blanks up to width characters; a longer text is kept
// whole.
std::string pad_right(std::string_view text, std::size_t width);

}  // namespace tovra::cli
