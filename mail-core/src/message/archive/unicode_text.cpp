#include "message/archive/unicode_text.hpp"

#include <unicode/uchar.h>

#include <vector>

namespace tovra {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// One code point from the front of text; malformed input yields U+FFFD for its
// first byte so that decoding always moves on.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) { length = 2; value = lead & 0x1F; minimum = 0x80; }
  else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; value = lead & 0x0F; minimum = 0x800; }
  else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; value = lead & 0x07; minimum = 0x10000; }
  if (length == 0 || pos + length > text.size()) {
    ++pos;
    return kReplacementCharacter;
  }
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char c = byte(pos + k);
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return kReplacementCharacter;
    }
    value = (value << 6) | (c & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++pos;
    return kReplacementCharacter;
  }
  pos += length;
  return value;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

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
  // Map every character, then gather the words between spaces.
  std::vector<char32_t> mapped;
  mapped.reserve(subject.size());
  for (std::size_t pos = 0; pos < subject.size();) {
    char32_t c = next_code_point(subject, pos);
    if (c == U' ' || c == U'-' || is_letter_or_digit(c)) mapped.push_back(c);
    else mapped.push_back(static_cast<char32_t>(replacement));
  }
  std::vector<char32_t> joined;
  joined.reserve(mapped.size());
  for (char32_t c : mapped) {
    if (c == U' ' && (joined.empty() || joined.back() == U' ')) continue;
    joined.push_back(c);
  }
  if (joined.size() > max_chars) joined.resize(max_chars);
  while (!joined.empty() && joined.back() == U' ') joined.pop_back();
  std::string out;
  out.reserve(joined.size());
  for (char32_t c : joined) append_utf8(out, c);
  return out;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) append_utf8(out, next_code_point(text, pos));
  return out;
}

}  // namespace tovra
