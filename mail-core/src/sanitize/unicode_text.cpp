/*
 * Trims and splits text by decoding it one code point at a time, so blanks that take several bytes
 * in UTF-8 are recognised whole. Trimming from the front steps over decoded lengths; trimming from
 * the back first has to find where the last sequence begins. Every result is a view into the
 * caller's bytes, which must outlive it.
 */
#include "sanitize/unicode_text.hpp"

#include "common/utf8.hpp"

namespace tovra::unicode_text {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the last code point of a non-empty text.
std::size_t last_sequence_start(std::string_view text) {
  // This is an index into the text; on an empty text the subtraction would wrap around.
  std::size_t start = text.size() - 1;
  std::size_t steps = 0;
  // A UTF-8 sequence has at most three continuation bytes, so the walk back stops after three
  // steps.
  while (start > 0 && steps < 3 && is_continuation(static_cast<unsigned char>(text[start]))) {
    --start;
    ++steps;
  }
  // For "a" followed by C2 A0 the walk stops at index 1, where a two-byte sequence reaches exactly
  // to the end. If the lengths disagree the tail is malformed, and its last byte is taken alone.
  if (utf8_sequence_length(text, start) == text.size() - start) return start;
  return text.size() - 1;
}

}  // namespace

std::string_view trim_start(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 0;
    if (!is_unicode_white_space(decode_utf8(text, at, length))) break;
    at += length;
  }
  return text.substr(at);
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    const std::size_t start = last_sequence_start(text);
    std::size_t length = 0;
    if (!is_unicode_white_space(decode_utf8(text, start, length))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  // npos means no piece is open; otherwise this is where the current one began.
  std::size_t piece_start = std::string_view::npos;
  while (at < text.size()) {
    std::size_t length = 0;
    const bool blank = is_unicode_white_space(decode_utf8(text, at, length));
    if (blank && piece_start != std::string_view::npos) {
      pieces.push_back(text.substr(piece_start, at - piece_start));
      piece_start = std::string_view::npos;
    } else if (!blank && piece_start == std::string_view::npos) {
      piece_start = at;
    }
    at += length;
  }
  if (piece_start != std::string_view::npos) pieces.push_back(text.substr(piece_start));
  return pieces;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    // Only a carriage return before a line feed goes: "a\r\nb\r" gives "a" and "b\r".
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

}  // namespace tovra::unicode_text
