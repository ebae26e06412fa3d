#pragma once
// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks).
//
// The decoder is strict on purpose: sealed texts must be exactly what a correct
// encoder writes, so padding, white space and stray trailing bits are refused.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra {

std::string base64_encode(std::string_view bytes);

// Errors: "invalid symbol {byte}, offset {n}", "invalid last symbol {byte},
// offset {n}", "invalid input length", "invalid padding".
Result<std::string> base64_decode(std::string_view text);

}  // namespace tovra
