#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra {

// Checks that bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF). The error names the bad sequence's position.
Status check_utf8(std::string_view bytes);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace tovra
