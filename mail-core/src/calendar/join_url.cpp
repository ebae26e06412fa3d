#include "calendar/join_url.hpp"

#include <array>
#include <cstdint>

namespace tovra {
namespace {

// One host-name text per service, tested in this order: Zoom, Microsoft
// Teams, Google Meet, Webex, Whereby, GoTo Meeting, Amazon Chime, BlueJeans.
constexpr std::array<std::string_view, 8> kMeetingHosts = {
    "zoom.us",      "teams.microsoft.com", "meet.google.com", "webex.com",
    "whereby.com",  "gotomeeting.com",     "chime.aws",       "bluejeans.com",
};

// Length and value of the UTF-8 character at the start of text (a stray byte
// counts as one character of its own).
std::pair<std::size_t, std::uint32_t> next_char(std::string_view text) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = b(0);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > text.size()) length = 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {1, lead};
  }
  if (length == 1) return {1, lead};
  std::uint32_t value = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (b(i) & 0x3F);
  return {length, value};
}

// Unicode White_Space.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Characters trimmed off a word's ends: anything outside "!".."~" (every byte
// of a non-ASCII character is), and the brackets and comma links sit in.
bool is_trimmed(unsigned char c) {
  return c < 0x21 || c > 0x7E || c == '(' || c == ')' || c == ',' || c == '<' || c == '>';
}

std::string_view trim_word(std::string_view word) {
  while (!word.empty() && is_trimmed(static_cast<unsigned char>(word.front()))) word.remove_prefix(1);
  while (!word.empty() && is_trimmed(static_cast<unsigned char>(word.back()))) word.remove_suffix(1);
  return word;
}

bool is_meeting_link(std::string_view word) {
  if (word.size() < 8 || !word.starts_with("https://")) return false;
  for (std::string_view host : kMeetingHosts) {
    if (word.find(host) != std::string_view::npos) return true;
  }
  return false;
}

std::string find_in(std::string_view text) {
  std::size_t word_start = 0;
  std::size_t i = 0;
  while (true) {
    const bool at_end = i >= text.size();
    std::size_t length = 1;
    bool space = false;
    if (!at_end) {
      auto [n, c] = next_char(text.substr(i));
      length = n;
      space = is_white_space(c);
    }
    if (at_end || space) {
      std::string_view word = trim_word(text.substr(word_start, i - word_start));
      if (is_meeting_link(word)) return std::string(word);
      if (at_end) return {};
      word_start = i + length;
    }
    i += length;
  }
}

}  // namespace

std::string find_join_url(std::string_view location, std::string_view description) {
  if (std::string found = find_in(location); !found.empty()) return found;
  return find_in(description);
}

}  // namespace tovra
