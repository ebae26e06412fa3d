#include "common/unicode_case.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <vector>

#include "common/utf8.hpp"
#include "common/text.hpp"

namespace tovra::cli {
namespace {

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kCapitalIWithDot = 0x0130;
constexpr char32_t kCombiningDotAbove = 0x0307;

locale_t utf8_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

char32_t simple_lower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  const locale_t locale = utf8_locale();
  return locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale)) : c;
}

bool is_letter(char32_t c) {
  const locale_t locale = utf8_locale();
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return locale && iswalpha_l(static_cast<wint_t>(c), locale);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < text.size();) chars.push_back(next_code_point(text, pos));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == kCapitalIWithDot) {
      out.push_back('i');
      append_utf8(out, kCombiningDotAbove);
    } else if (c == kCapitalSigma) {
      const bool ends_word = i > 0 && is_letter(chars[i - 1]) && (i + 1 == chars.size() || !is_letter(chars[i + 1]));
      append_utf8(out, ends_word ? kFinalSigma : kSmallSigma);
    } else {
      append_utf8(out, simple_lower(c));
    }
  }
  return out;
}

}  // namespace tovra::cli
