/*
 * Lower-cases ASCII text directly, without asking for ICU. Other text is repaired to valid UTF-8,
 * converted to UTF-16, mapped by ICU and converted back. When an ICU step fails, the repaired text
 * is returned with its case unchanged.
 */
#include "common/unicode_case.hpp"

#include <vector>

#include "common/icu_calls.hpp"
#include "common/utf8.hpp"

namespace tovra {

std::string unicode_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return out;
  }
  const IcuCalls& icu = icu_calls();
  const std::string valid = to_valid_utf8(text, Utf8Repair::whole_sequence);
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  // Only measures: given no room, ICU reports the units needed and sets an overflow status. That
  // status is cleared before the next call, as ICU functions do nothing when handed a failure.
  icu.str_from_utf8(nullptr, 0, &units, valid.data(), static_cast<int32_t>(valid.size()), &status);
  std::vector<UChar> wide(static_cast<std::size_t>(units) + 1);
  status = U_ZERO_ERROR;
  icu.str_from_utf8(wide.data(), static_cast<int32_t>(wide.size()), &units, valid.data(),
                static_cast<int32_t>(valid.size()), &status);
  if (U_FAILURE(status)) return valid;
  // A full mapping can grow the text (at most threefold per unit).
  std::vector<UChar> lower(static_cast<std::size_t>(units) * 3 + 1);
  status = U_ZERO_ERROR;
  const int32_t lower_units =
      icu.str_to_lower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), units, "", &status);
  if (U_FAILURE(status)) return valid;
  // A UTF-16 unit takes at most three UTF-8 bytes; a surrogate pair takes four for its two units.
  std::string out(static_cast<std::size_t>(lower_units) * 3 + 1, '\0');
  int32_t bytes = 0;
  status = U_ZERO_ERROR;
  icu.str_to_utf8(out.data(), static_cast<int32_t>(out.size()), &bytes, lower.data(), lower_units, &status);
  if (U_FAILURE(status)) return valid;
  out.resize(static_cast<std::size_t>(bytes));
  return out;
}

}  // namespace tovra
