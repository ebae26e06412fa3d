#include "calendar/join_url.hpp"

#include <array>

#include "common/text.hpp"

namespace tovra {
namespace {

// One host-name text per service, tested in this order: Zoom, Microsoft
// Teams, Google Meet, Webex, Whereby, GoTo Meeting, Amazon Chime, BlueJeans.
constexpr std::array<std::string_view, 8> kMeetingHosts = {
    "zoom.us",      "teams.microsoft.com", "meet.google.com", "webex.com",
    "whereby.com",  "gotomeeting.com",     "chime.aws",       "bluejeans.com",
};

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
  for (std::string_view word : split_whitespace(text)) {
    word = trim_word(word);
    if (is_meeting_link(word)) return std::string(word);
  }
  return {};
}

}  // namespace

std::string find_join_url(std::string_view location, std::string_view description) {
  if (std::string found = find_in(location); !found.empty()) return found;
  return find_in(description);
}

}  // namespace tovra
