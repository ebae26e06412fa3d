#pragma once
// UTF-8 text: checking and repairing it, reading code points one at a time,
// and the columns a terminal gives them.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra {

// Checks that bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF). The error names the bad sequence's position.
Status check_utf8(std::string_view bytes);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t code_point);

// How bytes that are not well-formed UTF-8 are read. Each unit named here
// reads as one U+FFFD.
enum class Utf8Repair {
  // Every byte that is not part of a well-formed sequence.
  each_byte,
  // Each maximal subpart: a lead byte with the continuation bytes it allows
  // before the sequence breaks (Unicode's recommended practice).
  maximal_subpart,
  // A lead byte with all the continuation bytes its form asks for, even when
  // the sequence is overlong, a surrogate or above U+10FFFF; any other byte
  // on its own.
  whole_sequence,
};

struct Utf8Char {
  char32_t code_point = 0;  // U+FFFD when not well_formed
  std::size_t length = 1;   // bytes read, at least one
  bool well_formed = false;
};

// The character starting at text[at] (at < text.size()), read by the rule.
Utf8Char read_utf8(std::string_view text, std::size_t at, Utf8Repair repair);

// The text with every unit that is not well-formed UTF-8 replaced by U+FFFD,
// so that it can be stored in JSON and read back unchanged.
std::string to_valid_utf8(std::string_view text, Utf8Repair repair = Utf8Repair::whole_sequence);

// Length of the UTF-8 sequence that starts at text[at], by the whole-sequence
// rule: a stray or broken byte counts as a sequence of its own, so scanning
// never stalls.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// The code point starting at text[at] and its length, by the whole-sequence
// rule; a broken, overlong or surrogate sequence gives U+FFFD.
char32_t decode_utf8(std::string_view text, std::size_t at, std::size_t& length);

// Decodes the code point at pos and moves pos past it.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Unicode white space (the White_Space property).
bool is_unicode_white_space(char32_t c);

// A letter or digit of any script: Unicode Alphabetic, or a number of the
// general categories Nd, Nl and No.
bool is_letter_or_digit(char32_t c);

// The columns a character takes in a terminal: 2 for East Asian Wide and
// Fullwidth (田, Ｆ, most emoji), 0 for combining marks, format characters
// (but the soft hyphen) and the vowels and finals of conjoining Hangul, 1 for
// the rest, control characters included (they are printed as visible marks).
int display_columns(char32_t c);

// The columns of UTF-8 text, a stray or broken byte counting as one.
std::size_t display_width(std::string_view text);

// The longest start of the text that fits in max_columns columns, cut only
// between characters; a zero-width mark stays with the character before it.
std::string_view display_prefix(std::string_view text, std::size_t max_columns);

}  // namespace tovra
