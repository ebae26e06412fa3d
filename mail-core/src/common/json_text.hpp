#pragma once
// Pieces of compact JSON text written straight into a string, for records
// whose text is wanted many times over (message lists) and for which building
// a json::Value first would cost more than the writing. Each piece is byte for
// byte what json::compact writes for the same value.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace tovra::json {

// What the compact text of a value takes: its bytes and characters, and its
// bytes with every character outside ASCII written as a \u escape.
struct CompactSize {
  std::size_t bytes = 0;
  std::size_t characters = 0;
  std::size_t ascii_bytes = 0;
};
CompactSize compact_size(const Value& value);

// before, the compact text of value and after, in one string of exactly its
// length: a value holding a whole message is not copied again to wrap it,
// nor left with the room a growing string keeps. With ascii, every character
// outside ASCII is written as a \u escape.
std::string compact_between(std::string_view before, const Value& value, std::string_view after,
                            bool ascii = false);
// The same for a value whose size compact_size gave already.
std::string compact_between(std::string_view before, const Value& value, std::string_view after, bool ascii,
                            const CompactSize& size);
// The same, letting each member of an object go as soon as it is written: an
// answer holding a whole message and its text never lies beside the whole of
// its own text. The value is left empty.
std::string compact_between_taking(std::string_view before, Value&& value, std::string_view after, bool ascii,
                                   const CompactSize& size);

// A string value in quotes: `"` and `\` escaped, \b \f \n \r \t by name,
// other characters below U+0020 as \u00xx, everything else as it is. A byte
// or sequence that is not well-formed UTF-8 becomes U+FFFD, one for each
// broken sequence, the way json::compact replaces it.
void append_string(std::string& out, std::string_view text);

void append_integer(std::string& out, std::int64_t value);
void append_unsigned(std::string& out, std::uint64_t value);
void append_boolean(std::string& out, bool value);

// For a byte of 0x80 or more at text[at]: the length of the well-formed UTF-8
// sequence it starts (no overlong forms, no surrogates, nothing above
// U+10FFFF), which is what the JSON reader accepts inside strings; or 0 when
// the sequence is broken, and then `resume` is where json::compact's decoder
// reads on: the first byte that could not continue it (read again as a start
// of its own), the next byte after a stray lead or continuation byte, or the
// end of a text that stops mid-sequence.
std::size_t well_formed_utf8_length(std::string_view text, std::size_t at, std::size_t& resume);

}  // namespace tovra::json
