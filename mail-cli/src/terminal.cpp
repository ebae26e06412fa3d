#include "terminal.hpp"

#include "utf8_width.hpp"

namespace tovra::cli {
namespace {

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

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kControlPictures = 0x2400;  // U+2400 + c shows C0 control c
constexpr char32_t kDeletePicture = 0x2421;

}  // namespace

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    char32_t c = next_char(text, pos);
    if (c == kReplacement && pos - start != 3) {
      append_utf8(out, kReplacement);  // a byte that starts no character
    } else if (c == '\n' || c == '\t') {
      out += static_cast<char>(c);
    } else if (c == '\r' && pos < text.size() && text[pos] == '\n') {
      continue;  // the LF that follows ends the line
    } else if (c < 0x20) {
      append_utf8(out, kControlPictures + c);
    } else if (c == 0x7F) {
      append_utf8(out, kDeletePicture);
    } else if (c >= 0x80 && c <= 0x9F) {
      append_utf8(out, kReplacement);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace tovra::cli
