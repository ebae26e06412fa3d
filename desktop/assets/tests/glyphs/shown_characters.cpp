/*
 * Collects the characters beyond ASCII that a front-end file can put on screen, whether written
 * directly or as an escape. The file's kind, taken from its name, decides which escapes are read.
 * shown_characters walks the text by code points and tries an escape at each '&' or backslash;
 * text_style_characters looks instead for characters followed by the text-style selector. Both
 * return sets, so repeats collapse.
 */
#include "shown_characters.hpp"

#include <optional>

#include "common/utf8.hpp"

namespace tovra::desktop::testing {
namespace {

// Control characters, the soft hyphen, zero-width and direction marks, variation selectors and the
// byte order mark. The no-break space, 0xa0, is not among them and is kept.
bool draws_nothing(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0xad || (c >= 0x200b && c <= 0x200f) ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) || (c >= 0xfe00 && c <= 0xfe0f) ||
         c == 0xfeff || (c >= 0xe0100 && c <= 0xe01ef);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number written in `base` at text[at], at most `longest` digits; its
// length in `read` (0 when there is no digit).
std::optional<char32_t> number_at(std::string_view text, std::size_t at, int base, std::size_t longest,
                                  std::size_t& read) {
  char32_t value = 0;
  read = 0;
  while (at + read < text.size() && read < longest) {
    int digit = hex_value(text[at + read]);
    // In base 10 a letter ends the number, although hex_value accepts it.
    if (digit < 0 || digit >= base) break;
    value = value * base + static_cast<char32_t>(digit);
    // Checking after each digit keeps the value far from overflowing 32 bits, since it is at most
    // 0x10ffff before the next multiplication.
    if (value > 0x10ffff) return std::nullopt;
    ++read;
  }
  return read == 0 ? std::nullopt : std::optional<char32_t>(value);
}

// The character an escape or reference starting at text[at] stands for.
std::optional<char32_t> escaped_at(std::string_view text, std::size_t at, PageFileKind kind) {
  std::size_t read = 0;
  std::string_view rest = text.substr(at);
  // Numeric references are read in files of each kind, scripts included. Named ones such as &nbsp;
  // match nothing here.
  if (rest.starts_with("&#x") || rest.starts_with("&#X")) return number_at(text, at + 3, 16, 6, read);
  if (rest.starts_with("&#")) return number_at(text, at + 2, 10, 7, read);
  if (kind == PageFileKind::script) {
    if (rest.starts_with("\\u{")) return number_at(text, at + 3, 16, 6, read);
    if (rest.starts_with("\\u")) {
      auto value = number_at(text, at + 2, 16, 4, read);
      return read == 4 ? value : std::nullopt;
    }
    if (rest.starts_with("\\x")) {
      auto value = number_at(text, at + 2, 16, 2, read);
      return read == 2 ? value : std::nullopt;
    }
  }
  // Pages are included because they can hold a <style> element: \2709 there gives U+2709.
  if ((kind == PageFileKind::stylesheet || kind == PageFileKind::page) && rest.starts_with("\\")) {
    return number_at(text, at + 1, 16, 6, read);
  }
  return std::nullopt;
}

}  // namespace

PageFileKind page_file_kind(std::string_view name) {
  if (name.ends_with(".html")) return PageFileKind::page;
  if (name.ends_with(".js")) return PageFileKind::script;
  if (name.ends_with(".css")) return PageFileKind::stylesheet;
  return PageFileKind::other;
}

std::set<char32_t> shown_characters(std::string_view text, PageFileKind kind) {
  std::set<char32_t> found;
  auto keep = [&found](char32_t c) {
    if (c > 0x7e && !draws_nothing(c)) found.insert(c);
  };
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '&' || text[at] == '\\') {
      // The escape is noted but not skipped. Its own characters are ASCII, which `keep` drops as
      // the loop passes over them.
      if (auto escaped = escaped_at(text, at, kind)) keep(*escaped);
    }
    // The loop has no step of its own and relies on next_code_point to move `at` forward.
    keep(next_code_point(text, at));
  }
  return found;
}

std::set<char32_t> text_style_characters(std::string_view text) {
  constexpr char32_t kTextStyle = 0xfe0e;
  std::set<char32_t> found;
  char32_t previous = 0;
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = next_code_point(text, at);
    // A second selector in a row is not counted as a character, and ASCII before a selector is
    // ignored: U+26D3 U+FE0E U+FE0E yields U+26D3 alone.
    if (c == kTextStyle && previous > 0x7e && previous != kTextStyle) found.insert(previous);
    previous = c;
  }
  return found;
}

}  // namespace tovra::desktop::testing
