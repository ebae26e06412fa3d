/*
 * Builds a form body in one string, escaping each key and value byte by byte.
 */
#include "net/http/form.hpp"

#include "common/hex.hpp"

namespace tovra::http {
namespace {

void append_escaped(std::string& out, const std::string& text) {
  // Unsigned, so a byte from 0x80 up shifts to a digit of 0 to 15: 0xC3 gives "%C3".
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                       c == '-' || c == '.' || c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex_digit(c >> 4, HexCase::upper);
      out += hex_digit(c, HexCase::upper);
    }
  }
}

}  // namespace

std::string form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // Even an empty key and value leave "=" in out, so each later pair gets its separator.
    if (!out.empty()) out += '&';
    append_escaped(out, key);
    out += '=';
    append_escaped(out, value);
  }
  return out;
}

}  // namespace tovra::http
