#pragma once
// Small text helpers shared across the library. White space is every Unicode
// White_Space character, so a pasted no-break or ideographic space counts as
// a blank the way a reader sees it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
bool is_blank(std::string_view text);
std::string ascii_lower(std::string_view text);

// Whether text holds a C0 control character or DEL (CR and LF included): such
// a value could end a header or protocol line of its own.
bool has_control_character(std::string_view text);

// The text with control characters written as \r, \n, \t or \xHH, for a
// sentence that quotes something the user gave.
std::string printable(std::string_view text);

// The parts with the separator between each two.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// The pieces of text between runs of white space; no empty pieces.
std::vector<std::string_view> split_whitespace(std::string_view text);

// Lines split at each line feed, a carriage return just before it belonging to
// the break; a final line feed starts no further line and empty text has none.
std::vector<std::string_view> split_lines(std::string_view text);

// The first max_chars characters of UTF-8 text (all of it when shorter); a
// stray byte or broken sequence counts as one character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_chars);
std::size_t utf8_length(std::string_view text);

}  // namespace tovra
