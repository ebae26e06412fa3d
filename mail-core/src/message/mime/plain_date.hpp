#pragma once
// Date header values in the one form nearly all mail writes,
// "[Www, ]D Mon YYYY HH:MM:SS +ZZZZ", read without GMime. Any other form
// (names of zones, comments, two-digit years, missing seconds, extra blanks)
// gives none and is left to GMime; for the values it does read, the result
// is exactly GMime's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::mime {

// Unix seconds of the value, its zone offset applied.
std::optional<std::int64_t> read_plain_date(std::string_view value);

// The value with an obsolete year of two or three digits written in full,
// as the Date grammar reads it; none when it has no such year.
std::optional<std::string> with_full_year(std::string_view value);

}  // namespace tovra::mime
