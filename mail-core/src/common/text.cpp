/*
 * Trims, splits, joins, measures and quotes text. The helpers that deal in white space or
 * characters step through the text with the UTF-8 decoder, so they never cut a well-formed
 * sequence in two; the others look at single bytes, which is enough for ASCII. Results of type
 * string_view point into the caller's text and are valid only as long as it is.
 */
#include "common/text.hpp"

#include <algorithm>
#include <cstdio>

#include "common/utf8.hpp"

namespace tovra {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool is_control(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// Where the last character of a non-empty text starts.
std::size_t last_sequence_start(std::string_view text) {
  // Walks back over at most three continuation bytes, since a UTF-8 sequence has at most four. The
  // start found counts only if its sequence reaches exactly to the end: for "a" followed by a lone
  // 0x80 the walk stops at "a", whose length is 1 and not 2, so the last byte is taken alone.
  std::size_t start = text.size() - 1;
  std::size_t steps = 0;
  while (start > 0 && steps < 3 && is_continuation(static_cast<unsigned char>(text[start]))) {
    --start;
    ++steps;
  }
  if (utf8_sequence_length(text, start) == text.size() - start) return start;
  return text.size() - 1;
}

}  // namespace

std::string_view trim_start(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 0;
    // A broken sequence decodes to U+FFFD, which is not white space, so it ends the trimming and
    // is kept.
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

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Bytes of 0x80 and up pass unchanged, so UTF-8 sequences stay intact.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

bool has_control_character(std::string_view text) { return std::any_of(text.begin(), text.end(), is_control); }

std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!is_control(c)) {
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      out += escaped;
    }
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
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
  // Text that ends inside a piece has no blank to close it, so the last piece is added here.
  if (piece_start != std::string_view::npos) pieces.push_back(text.substr(piece_start));
  return pieces;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    // A carriage return goes only when a line feed follows: "a\r\nb\r" gives "a" and "b\r".
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  // The limit counts characters, not bytes: 1 on "éa" returns the two bytes of "é".
  for (std::size_t taken = 0; taken < max_chars && pos < text.size(); ++taken) next_code_point(text, pos);
  return text.substr(0, pos);
}

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) next_code_point(text, pos);
  return count;
}

}  // namespace tovra
