#pragma once
// Hexadecimal digits, read and written: escapes, digests in names, colours.

#include <string>
#include <string_view>

namespace tovra {

// The value of a hexadecimal digit in either letter case; -1 for any other
// character.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class HexCase { lower, upper };

// The digit of a value from 0 to 15 (only its low four bits count).
constexpr char hex_digit(unsigned value, HexCase letters = HexCase::lower) {
  constexpr std::string_view kLower = "0123456789abcdef";
  constexpr std::string_view kUpper = "0123456789ABCDEF";
  return (letters == HexCase::lower ? kLower : kUpper)[value & 0xFu];
}

// Each byte as two digits, the high one first.
void append_hex(std::string& out, std::string_view bytes, HexCase letters = HexCase::lower);
std::string hex_text(std::string_view bytes, HexCase letters = HexCase::lower);

}  // namespace tovra
