#pragma once
// Percent-encoding (RFC 3986 "%XX" escapes) of text going into a URL, and
// the decoding of what comes back out of one.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra {

// Every byte that is not an ASCII letter, an ASCII digit, one of - . _ ~ or
// one of also_kept written as %XX (upper-case hexadecimal).
std::string percent_encode(std::string_view text, std::string_view also_kept = {});

// How a "%" that is not followed by two hexadecimal digits is taken.
enum class PercentStrictness {
  // It stays as it is, the way browsers read a query (a redirect's query).
  lenient,
  // The whole text is refused (a link another program hands us).
  strict,
};

// "%XX" (either letter case) becomes its byte; everything else stays as it
// is, "+" and a "%" without two digits included. The bytes may be in any set
// (a data: URL's image, an RFC 2231 value in its own set).
std::string percent_decode_bytes(std::string_view text);

// As percent_decode_bytes, but the result must be UTF-8. Errors, naming what was
// decoded as `what` ("The mailto: link"): "{what} has a "%" that is not
// followed by two hexadecimal digits." (strict only), "{what} does not decode
// to UTF-8 text."
Result<std::string> percent_decode(std::string_view text, PercentStrictness strictness, std::string_view what);

}  // namespace tovra
