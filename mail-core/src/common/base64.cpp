#include "common/base64.hpp"

#include <array>

namespace tovra {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kPad = -2;
constexpr int kInvalid = -1;

constexpr std::array<int, 256> make_table() {
  std::array<int, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  table['='] = kPad;
  return table;
}
constexpr std::array<int, 256> kTable = make_table();

Error invalid_symbol(unsigned char byte, std::size_t offset, bool last) {
  return fail(std::string(last ? "invalid last symbol " : "invalid symbol ") + std::to_string(byte) +
              ", offset " + std::to_string(offset));
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
             static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    auto n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  // Every symbol must be in the alphabet; '=' only as the padding of the last group.
  std::size_t padding = 0;
  if (text.ends_with("==")) padding = 2;
  else if (text.ends_with("=")) padding = 1;
  const std::size_t data_len = text.size() - padding;
  for (std::size_t i = 0; i < data_len; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (kTable[byte] < 0) return invalid_symbol(byte, i, false);
  }
  if (text.size() % 4 != 0) {
    // A group of one symbol can never be valid data; two or three symbols are
    // valid data whose padding is missing or wrong.
    return fail(data_len % 4 == 1 ? "invalid input length" : "invalid padding");
  }
  if (padding > 0 && data_len % 4 < 2) return fail("invalid padding");

  std::string out;
  out.reserve(data_len / 4 * 3 + 2);
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_len; ++i) {
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(kTable[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((accumulator >> bits) & 0xFF);
    }
  }
  // Bits of the last symbol beyond the encoded bytes must be zero.
  if (bits > 0 && (accumulator & ((1u << bits) - 1)) != 0) {
    return invalid_symbol(static_cast<unsigned char>(text[data_len - 1]), data_len - 1, true);
  }
  return out;
}

}  // namespace tovra
