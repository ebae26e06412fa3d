/*
 * Decodes TEXT escapes in one pass from left to right, so a backslash that came from an escaped
 * pair never starts another escape.
 */
#include "calendar/ical_text.hpp"

namespace tovra {

std::string unescape_ical_text(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    switch (const char next = value[i + 1]) {
      case '\\':
      case ';':
      case ',':
        text += next;
        ++i;
        break;
      case 'n':
      case 'N':
        text += '\n';
        ++i;
        break;
      default:
        // The character after it is copied by the next turn of the loop.
        text += '\\';
    }
  }
  return text;
}

}  // namespace tovra
