#include "terminal.hpp"

#include "common/utf8.hpp"
#include "common/text.hpp"

namespace tovra::cli {
namespace {

// U+2400 + c shows the C0 control c: bytes E2 90 80+c in UTF-8.
void append_control_picture(std::string& out, char32_t c) {
  out += "\xE2\x90";
  out += static_cast<char>(0x80 + c);
}

constexpr std::string_view kReplacementText = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kDeletePicture = "\xE2\x90\xA1";    // U+2421
constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    char32_t c = next_code_point(text, pos);
    if (c == kReplacement && pos - start != 3) {
      out += kReplacementText;  // a byte that starts no character
    } else if (c == '\n' || c == '\t') {
      out += static_cast<char>(c);
    } else if (c == '\r' && pos < text.size() && text[pos] == '\n') {
      continue;  // the LF that follows ends the line
    } else if (c < 0x20) {
      append_control_picture(out, c);
    } else if (c == 0x7F) {
      out += kDeletePicture;
    } else if (c >= 0x80 && c <= 0x9F) {
      out += kReplacementText;
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace tovra::cli
