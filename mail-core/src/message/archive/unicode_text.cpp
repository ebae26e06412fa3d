#include "message/archive/unicode_text.hpp"

#include <unicode/uchar.h>

#include "sanitize/unicode_text.hpp"

namespace tovra {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

}  // namespace

bool is_letter_or_digit(char32_t c) {
  auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(code)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}

std::string subject_name_part(std::string_view subject, char replacement, std::size_t max_chars) {
  // Each character is kept as its own bytes or becomes the replacement; a
  // space starts a new word only after a word, so runs collapse and none lead.
  std::string out;
  out.reserve(subject.size());
  std::size_t chars = 0;
  bool pending_space = false;
  for (std::size_t at = 0, length = 0; at < subject.size() && chars < max_chars; at += length) {
    char32_t c = unicode_text::decode(subject, at, length);
    std::string_view piece = subject.substr(at, length);
    if (c == kReplacementCharacter && piece != kReplacementBytes) c = 0;  // not UTF-8: never a letter
    const bool kept = c == U'-' || is_letter_or_digit(c);
    if (c == U' ' || (!kept && replacement == ' ')) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      if (chars + 1 >= max_chars) break;  // a blank at the cut would be trimmed
      out += ' ';
      ++chars;
      pending_space = false;
    }
    if (kept) out += piece;
    else out += replacement;
    ++chars;
  }
  return out;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
    char32_t c = unicode_text::decode(text, at, length);
    out += c == kReplacementCharacter ? kReplacementBytes : text.substr(at, length);
  }
  return out;
}

}  // namespace tovra
