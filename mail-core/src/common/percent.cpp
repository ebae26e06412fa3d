/*
 * Escapes text for URLs byte by byte and turns escapes back into bytes. Decoding is a single pass
 * that leaves malformed escapes as they stand. The checked form first searches for such escapes
 * when told to be strict, then runs that same pass and refuses a result that is not UTF-8.
 */
#include "common/percent.hpp"

#include "common/hex.hpp"
#include "common/utf8.hpp"

namespace tovra {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The byte of the escape at text[at] ("%" and two digits), or -1.
int escaped_byte(std::string_view text, std::size_t at) {
  // Both digits must lie inside the text: "%4" at 0 gives 2 >= 2 and is no escape, while "%41"
  // gives 2 >= 3, goes on and yields 4 * 16 + 1 = 65.
  if (at + 2 >= text.size()) return -1;
  const int high = hex_value(text[at + 1]), low = hex_value(text[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

std::string percent_encode(std::string_view text, std::string_view also_kept) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (unreserved(c) || also_kept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex_digit(c >> 4, HexCase::upper);
      out += hex_digit(c, HexCase::upper);
    }
  }
  return out;
}

std::string percent_decode_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const int byte = text[at] == '%' ? escaped_byte(text, at) : -1;
    if (byte >= 0) {
      out += static_cast<char>(byte);
      // Steps over the two digits; the loop's own increment takes the "%". Output is not read
      // again, so "%2541" gives "%41".
      at += 2;
    } else {
      out += text[at];
    }
  }
  return out;
}

Result<std::string> percent_decode(std::string_view text, PercentStrictness strictness, std::string_view what) {
  if (strictness == PercentStrictness::strict) {
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
      if (escaped_byte(text, at) < 0) {
        return fail(std::string(what) + " has a \"%\" that is not followed by two hexadecimal digits.");
      }
    }
  }
  std::string out = percent_decode_bytes(text);
  // Checked after decoding, as "%FF" is plain ASCII until then.
  if (!check_utf8(out)) return fail(std::string(what) + " does not decode to UTF-8 text.");
  return out;
}

}  // namespace tovra
