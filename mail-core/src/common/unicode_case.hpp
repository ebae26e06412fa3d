#pragma once
// Lower case over all of Unicode, for matching titles the way a person types
// them.

#include <string>
#include <string_view>

namespace tovra::cli {

// Full lower-case mapping: each character's lower case from the C library's
// UTF-8 tables, plus the mappings that change length or depend on context
// (capital I with dot above becomes i and a combining dot; a capital sigma
// that ends a word becomes the final sigma). Bytes that are not UTF-8 read as
// U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace tovra::cli
