#pragma once
// Lower case over all of Unicode, for comparing and matching texts the way a
// person reads them.

#include <string>
#include <string_view>

namespace tovra {

// The full lower-case mapping of ICU's root locale: mappings that change
// length or depend on context are applied (capital I with dot above becomes i
// and a combining dot; a capital sigma that ends a word becomes the final
// sigma). Bytes that are not UTF-8 read as U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace tovra
