/*
 * Counts characters through char_count, not bytes; the comparison keeps the unsigned subtraction
 * from wrapping.
 */
#include "commands/columns.hpp"

#include "utf8_width.hpp"

namespace tovra::cli {

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t count = char_count(text);
  if (count < width) out.append(width - count, ' ');
  return out;
}

}  // namespace tovra::cli
