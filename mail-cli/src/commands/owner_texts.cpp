/*
 * Chooses which form of an owner's text to show and prints such text indented, line by line.
 */
#include "commands/owner_texts.hpp"

#include <ostream>

#include "common/text.hpp"
#include "output.hpp"
#include "sanitize/conversions.hpp"

namespace tovra::cli {

std::string plain_instructions(const std::string& text, const std::string& html) {
  return is_blank(text) ? html_to_text(html) : text;
}

void print_indented(std::string_view text, std::ostream& out) {
  if (text.empty()) return;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    print_line("  " + std::string(line), out);
    // The piece after the last line feed is printed even when empty: "a\r\nb\n" gives "a", "b" and
    // a line of just the indent.
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

}  // namespace tovra::cli
