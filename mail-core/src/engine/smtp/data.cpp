/*
 * Prepares message bytes for DATA and detects 8-bit content, each in one pass.
 */
#include "engine/smtp/data.hpp"

#include <algorithm>

namespace tovra::smtp {

std::string dot_stuff(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 64 + 8);
  bool line_start = true;
  for (std::size_t i = 0; i < message.size(); ++i) {
    char c = message[i];
    if (line_start && c == '.') out += '.';
    line_start = false;
    if (c == '\r' || c == '\n') {
      // CR LF counts as one line end: "a\r\n.b" becomes "a\r\n..b\r\n.\r\n".
      if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      out += "\r\n";
      line_start = true;
      continue;
    }
    out += c;
  }
  // An empty message skips this and yields just ".\r\n".
  if (!line_start) out += "\r\n";
  out += ".\r\n";
  return out;
}

bool has_8bit(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
}

}  // namespace tovra::smtp
