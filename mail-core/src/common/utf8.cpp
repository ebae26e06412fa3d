/*
 * Reads, checks, repairs and writes UTF-8, and classifies and measures its characters. One
 * validator decides what is well formed; the reader built on it returns a character or U+FFFD with
 * the number of bytes to step over, which is at least 1, so loops that advance by it come to an
 * end. The repair mode changes only how many bytes one replacement stands for. Character classes
 * and widths come from ICU, asked only after the ranges that can be settled here.
 */
#include "common/utf8.hpp"

#include <string>

#include "common/icu_calls.hpp"

namespace tovra {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The well-formed sequence at text[at]: its length, or 0 with `subpart` set to
// the length of the maximal subpart (at least 1) and `bad_lead` when the first
// byte can start no sequence.
std::size_t well_formed_length(std::string_view text, std::size_t at, std::size_t& subpart, bool& bad_lead) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  bad_lead = false;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // shorter forms are overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    bad_lead = true;
    subpart = 1;
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const bool fits = at + i < text.size() && (i == 1 ? byte(at + i) >= low && byte(at + i) <= high
                                                      : byte(at + i) >= 0x80 && byte(at + i) <= 0xBF);
    if (!fits) {
      // The i bytes before the misfit are the subpart; the misfit itself is read again as a new
      // start. E2 82 41 fails at i = 2, so the subpart is E2 82 and 41 stays a letter.
      subpart = i;
      return 0;
    }
  }
  return length;
}

// The length a lead byte's form asks for when all its continuation bytes are
// there, whatever they encode; 1 otherwise.
std::size_t whole_sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t want = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    want = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    want = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    want = 4;
  }
  // A sequence cut off by the end of the text counts one byte at a time.
  if (at + want > text.size()) return 1;
  for (std::size_t i = 1; i < want; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return want;
}

char32_t code_point_of(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead;
  // The shift leaves the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  // For E2 82 AC this starts with 2, then 0x82, then 0x20AC.
  char32_t c = lead & (0x7F >> sequence.size());
  for (std::size_t i = 1; i < sequence.size(); ++i) c = (c << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  return c;
}

}  // namespace

// Needs at < text.size(), as the lead byte is read unchecked. The modes differ on broken input:
// the encoded surrogate ED A0 80 is one replacement with whole_sequence but three with the other
// two, while E2 82 before a letter is one with maximal_subpart and two with the others.
Utf8Char read_utf8(std::string_view text, std::size_t at, Utf8Repair repair) {
  std::size_t subpart = 1;
  bool bad_lead = false;
  if (const std::size_t length = well_formed_length(text, at, subpart, bad_lead)) {
    return {code_point_of(text.substr(at, length)), length, true};
  }
  switch (repair) {
    case Utf8Repair::each_byte: return {kReplacement, 1, false};
    case Utf8Repair::maximal_subpart: return {kReplacement, subpart, false};
    case Utf8Repair::whole_sequence: return {kReplacement, whole_sequence_length(text, at), false};
  }
  return {kReplacement, 1, false};
}

Status check_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t subpart = 1;
    bool bad_lead = false;
    if (const std::size_t length = well_formed_length(bytes, i, subpart, bad_lead)) {
      i += length;
      continue;
    }
    // Incomplete means the text ended while the sequence could still have gone on, as with a final
    // E2 82. A byte that can start no sequence is invalid even at the very end.
    if (!bad_lead && i + subpart >= bytes.size()) {
      return fail("incomplete utf-8 byte sequence from index " + std::to_string(i));
    }
    return fail("invalid utf-8 sequence of " + std::to_string(subpart) + " bytes from index " + std::to_string(i));
  }
  return {};
}

// The value picks the form: below 0x80 one byte, below 0x800 two, below 0x10000 three, otherwise
// four. Each continuation byte carries six bits, so U+20AC becomes E2 82 AC. The value is taken to
// be a valid code point; it is not checked.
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

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  return read_utf8(text, at, Utf8Repair::whole_sequence).length;
}

char32_t decode_utf8(std::string_view text, std::size_t at, std::size_t& length) {
  const Utf8Char c = read_utf8(text, at, Utf8Repair::whole_sequence);
  length = c.length;
  return c.code_point;
}

// Moves pos past the character read, by at least 1. Callers check pos < text.size() first.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  std::size_t length = 0;
  const char32_t c = decode_utf8(text, pos, length);
  pos += length;
  return c;
}

std::string to_valid_utf8(std::string_view text, Utf8Repair repair) {
  constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = read_utf8(text, at, repair);
    // Well-formed sequences are copied as they are, so valid text comes out unchanged.
    out += c.well_formed ? text.substr(at, c.length) : kReplacementBytes;
    at += c.length;
  }
  return out;
}

// The zero-width space U+200B lies just outside the 0x2000 to 0x200A range and is not white space
// here.
bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_letter_or_digit(char32_t c) {
  // ASCII answers itself, so plain text never needs ICU loaded.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const IcuCalls& icu = icu_calls();
  auto code = static_cast<UChar32>(c);
  if (icu.has_binary_property(code, UCHAR_ALPHABETIC)) return true;
  // Numbers without the alphabetic property still count, such as superscript two (U+00B2), which
  // is an "other number".
  switch (icu.char_type(code)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}

int display_columns(char32_t c) {
  // Control characters too: the text printer shows each as one visible mark.
  if (c < 0xA0) return 1;
  // Hangul medial vowels and final consonants join the leading consonant before them, which
  // already has its columns.
  if (c >= 0x1160 && c <= 0x11FF) return 0;
  const IcuCalls& icu = icu_calls();
  const auto code = static_cast<UChar32>(c);
  switch (icu.char_type(code)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK: return 0;
    // The soft hyphen is the one format character terminals draw.
    case U_FORMAT_CHAR: return c == 0xAD ? 1 : 0;
    default: break;
  }
  const int width = icu.int_property_value(code, UCHAR_EAST_ASIAN_WIDTH);
  // Widths that East Asian Width calls ambiguous count as one column.
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

std::size_t display_width(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = read_utf8(text, at, Utf8Repair::whole_sequence);
    // A broken sequence takes one column, that of a single replacement mark.
    columns += c.well_formed ? static_cast<std::size_t>(display_columns(c.code_point)) : 1;
    at += c.length;
  }
  return columns;
}

std::string_view display_prefix(std::string_view text, std::size_t max_columns) {
  std::size_t columns = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const Utf8Char c = read_utf8(text, at, Utf8Repair::whole_sequence);
    const std::size_t wide = c.well_formed ? static_cast<std::size_t>(display_columns(c.code_point)) : 1;
    // A wide character that would cross the limit is left out whole: "漢字" at 3 columns keeps only
    // "漢", since 2 + 2 > 3. Zero-width marks still fit once the limit is reached, so an accent
    // stays with its letter.
    if (columns + wide > max_columns) break;
    columns += wide;
    at += c.length;
  }
  return text.substr(0, at);
}

}  // namespace tovra
