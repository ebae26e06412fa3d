#pragma once
// ICU, opened on first use rather than when the program starts: its code and
// data are large and most runs never meet a non-ASCII name to lower-case.

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace tovra {

struct IcuCalls {
  decltype(&u_strFromUTF8) str_from_utf8;
  decltype(&u_strToUTF8) str_to_utf8;
  decltype(&u_strToLower) str_to_lower;
  decltype(&u_hasBinaryProperty) has_binary_property;
  decltype(&u_charType) char_type;
  decltype(&u_getIntPropertyValue) int_property_value;
};

// Loaded once, from any thread. A missing library ends the process with one
// sentence (exit_for_missing_library).
const IcuCalls& icu_calls();

}  // namespace tovra
