#pragma once
// Base64 of RFC 4648 with a choice of alphabet: the standard one ("+", "/",
// "=" padding, no line breaks) or the URL-safe one ("-", "_", no padding).
//
// The decoder is strict on purpose: sealed texts and signed tokens must be
// exactly what a correct encoder writes, so padding where none belongs, white
// space and stray trailing bits are refused.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra {

enum class Base64Alphabet { standard, url };

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::standard);

// Errors: "invalid symbol {byte}, offset {n}", "invalid last symbol {byte},
// offset {n}", "invalid input length", "invalid padding". The URL-safe
// alphabet has no padding, so "=" is an invalid symbol there.
Result<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::standard);

}  // namespace tovra
