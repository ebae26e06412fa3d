/*
 * Writes bytes as hexadecimal pairs, hex_text reserving two characters per byte before append_hex
 * fills them: byte 0x0a gives "0a".
 */
#include "common/hex.hpp"

namespace tovra {

void append_hex(std::string& out, std::string_view bytes, HexCase letters) {
  for (unsigned char byte : bytes) {
    out += hex_digit(byte >> 4, letters);
    out += hex_digit(byte, letters);
  }
}

std::string hex_text(std::string_view bytes, HexCase letters) {
  std::string out;
  out.reserve(bytes.size() * 2);
  append_hex(out, bytes, letters);
  return out;
}

}  // namespace tovra
