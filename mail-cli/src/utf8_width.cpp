/*
 * Measures and cuts UTF-8 by stepping next_code_point, which advances the position it is given.
 * Widths here are code points, not terminal columns, so a double-width character counts once.
 */
#include "utf8_width.hpp"

#include "common/utf8.hpp"

namespace tovra::cli {
std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    next_code_point(text, pos);
    ++count;
  }
  return count;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) next_code_point(text, pos);
  return text.substr(0, pos);
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t count = char_count(text);
  if (count < width) out.append(width - count, ' ');
  return out;
}

}  // namespace tovra::cli
