/*
 * Writes compact JSON text, either piece by piece or from a whole value. The append functions add
 * one scalar to the end of a string the caller owns. The compact_between family frames a value's
 * dump with text before and after it, reserving room from a size that CountedOutput gathers in an
 * earlier pass. In both ways broken UTF-8 comes out as replacement characters instead of an error.
 */
#include "common/json_text.hpp"
#include "common/hex.hpp"
#include "common/utf8.hpp"

#include <array>
#include <charconv>
#include <memory>

namespace tovra::json {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// multibyte covers every byte from 0x80 up, even those that cannot begin a character;
// append_string settles that by decoding.
enum ByteKind : std::uint8_t { plain, escaped, multibyte };

constexpr std::array<std::uint8_t, 256> kKinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c == '"' || c == '\\') kinds[c] = escaped;
    else if (c >= 0x80) kinds[c] = multibyte;
    else kinds[c] = plain;
  }
  return kinds;
}();

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      const char code[] = {'\\', 'u', '0', '0', hex_digit(c >> 4), hex_digit(c)};
      out.append(code, sizeof code);
    }
  }
}

}  // namespace

std::size_t well_formed_utf8_length(std::string_view text, std::size_t at, std::size_t& resume) {
  const Utf8Char c = read_utf8(text, at, Utf8Repair::maximal_subpart);
  // Set for broken input too, where the return value is 0 and the caller needs to know how far to
  // skip.
  resume = at + c.length;
  return c.well_formed ? c.length : 0;
}

// Copies unchanged bytes in runs instead of one at a time. For `a"b` the quote at 1 flushes `a`,
// the escape is appended, run moves to 2, and the last append adds `b`. Well-formed multibyte
// characters simply lengthen the run.
void append_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::uint8_t kind = kKinds[c];
    if (kind == plain) {
      ++i;
      continue;
    }
    if (kind == multibyte) {
      std::size_t resume = 0;
      if (std::size_t length = well_formed_utf8_length(text, i, resume); length != 0) {
        i += length;
        continue;
      }
      out.append(text.data() + run, i - run);
      out += kReplacement;
      // The broken bytes are left out by starting the next run after them.
      i = run = resume;
      continue;
    }
    out.append(text.data() + run, i - run);
    append_escape(out, c);
    run = ++i;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void append_integer(std::string& out, std::int64_t value) {
  // The longest 64-bit integer takes 20 characters, sign included, so to_chars cannot run out of
  // room and its error code is not looked at.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void append_unsigned(std::string& out, std::uint64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void append_boolean(std::string& out, bool value) { out += value ? "true" : "false"; }

namespace {

// Counts what a dump writes, so that its text can be made in one allocation.
// The dump's text is well-formed UTF-8 (broken sequences are replaced), so
// each byte that does not continue a sequence starts a character.
class CountedOutput : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  void write_character(char c) override { count(c); }
  void write_characters(const char* s, std::size_t length) override {
    for (std::size_t i = 0; i < length; ++i) count(s[i]);
  }
  CompactSize size;

 private:
  // Takes one byte at a time, so a character split between two writes is still counted once. For é
  // the two bytes add 2 to bytes, 1 to characters and 6 to ascii_bytes; a four-byte emoji adds 4,
  // 1 and 12.
  void count(char c) {
    const auto byte = static_cast<unsigned char>(c);
    ++size.bytes;
    if ((byte & 0xC0) == 0x80) return;  // its character's escape was counted at its first byte
    ++size.characters;
    // \uXXXX, or two of them (a surrogate pair) above U+FFFF.
    size.ascii_bytes += byte < 0x80 ? 1 : byte >= 0xF0 ? 12 : 6;
  }
};

void dump_compact(const Value& value, nlohmann::detail::output_adapter_t<char> output, bool ascii) {
  nlohmann::detail::serializer<Value> writer(std::move(output), ' ', Value::error_handler_t::replace);
  writer.dump(value, false, ascii, 0);
}

}  // namespace

CompactSize compact_size(const Value& value) {
  auto counted = std::make_shared<CountedOutput>();
  dump_compact(value, counted, false);
  return counted->size;
}

std::string compact_between(std::string_view before, const Value& value, std::string_view after, bool ascii) {
  // Dumps the value twice, once to measure and once to write; a caller that already has the size
  // can pass it to the overload below.
  return compact_between(before, value, after, ascii, compact_size(value));
}

std::string compact_between(std::string_view before, const Value& value, std::string_view after, bool ascii,
                            const CompactSize& size) {
  std::string text;
  // The size affects only the allocation: a wrong one costs a regrowth or spare room, not a
  // different text.
  text.reserve(before.size() + (ascii ? size.ascii_bytes : size.bytes) + after.size());
  text += before;
  dump_compact(value, nlohmann::detail::output_adapter<char, std::string>(text), ascii);
  text += after;
  return text;
}

// Frees each member once it is written, so the whole tree and its whole text need not be in memory
// together. Either way value is null afterwards.
std::string compact_between_taking(std::string_view before, Value&& value, std::string_view after, bool ascii,
                                   const CompactSize& size) {
  // An empty object must go this way, because the loop below writes the opening brace as its first
  // separator.
  if (!value.is_object() || value.empty()) {
    std::string text = compact_between(before, value, after, ascii, size);
    value = Value();
    return text;
  }
  std::string text;
  // Reserved, not yet written: the pages are taken only as the text grows.
  text.reserve(before.size() + (ascii ? size.ascii_bytes : size.bytes) + after.size());
  text += before;
  char separator = '{';
  for (auto member = value.begin(); member != value.end(); ++member) {
    text += separator;
    separator = ',';
    // The key is dumped as a string value so that it gets the same escaping as the rest.
    dump_compact(Value(member.key()), nlohmann::detail::output_adapter<char, std::string>(text), ascii);
    text += ':';
    dump_compact(*member, nlohmann::detail::output_adapter<char, std::string>(text), ascii);
    *member = Value();
  }
  text += '}';
  text += after;
  // Drops the keys and the emptied members that the loop left behind.
  value = Value();
  return text;
}

}  // namespace tovra::json
