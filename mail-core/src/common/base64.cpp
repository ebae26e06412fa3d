/*
 * Encodes bytes to Base64 and decodes them strictly, in either alphabet. Decoding uses tables
 * built at compile time and goes in stages: padding is split off, symbols and lengths are checked,
 * and only then are bits gathered into bytes. The padding rule follows from the alphabet in both
 * directions.
 */
#include "common/base64.hpp"

#include <array>

namespace tovra {
namespace {

constexpr std::string_view kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Both markers are negative, so one test for a value below zero refuses unknown symbols and
// misplaced '=' alike.
constexpr int kPad = -2;
constexpr int kInvalid = -1;

using Table = std::array<int, 256>;

// Inverts the alphabet: the entry for a symbol's byte is its 6-bit value, so 'B' gives 1.
constexpr Table make_table(std::string_view alphabet, bool padded) {
  Table table{};
  for (auto& entry : table) entry = kInvalid;
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  if (padded) table['='] = kPad;
  return table;
}
constexpr Table kStandardTable = make_table(kStandardAlphabet, true);
constexpr Table kUrlTable = make_table(kUrlAlphabet, false);

Error invalid_symbol(unsigned char byte, std::size_t offset, bool last) {
  return fail(std::string(last ? "invalid last symbol " : "invalid symbol ") + std::to_string(byte) +
              ", offset " + std::to_string(offset));
}

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet) {
  const bool padded = alphabet == Base64Alphabet::standard;
  const std::string_view symbols = padded ? kStandardAlphabet : kUrlAlphabet;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to unsigned char keep bytes from 0x80 up from turning negative and spilling ones
    // over the higher bits.
    auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
             static_cast<unsigned char>(bytes[i + 2]);
    out += symbols[(n >> 18) & 63];
    out += symbols[(n >> 12) & 63];
    out += symbols[(n >> 6) & 63];
    out += symbols[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One byte gives two symbols, the second filled up with zero bits: "M" (0x4D) splits into 19 and
  // 16, written "TQ==".
  if (rest == 1) {
    auto n = static_cast<unsigned char>(bytes[i]) << 16;
    out += symbols[(n >> 18) & 63];
    out += symbols[(n >> 12) & 63];
    if (padded) out += "==";
  } else if (rest == 2) {
    auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += symbols[(n >> 18) & 63];
    out += symbols[(n >> 12) & 63];
    out += symbols[(n >> 6) & 63];
    if (padded) out += '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet) {
  const bool padded = alphabet == Base64Alphabet::standard;
  const Table& table = padded ? kStandardTable : kUrlTable;
  // Every symbol must be in the alphabet; '=' only as the padding of the last group.
  std::size_t padding = 0;
  if (padded && text.ends_with("==")) padding = 2;
  else if (padded && text.ends_with("=")) padding = 1;
  const std::size_t data_len = text.size() - padding;
  for (std::size_t i = 0; i < data_len; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (table[byte] < 0) return invalid_symbol(byte, i, false);
  }
  // A group of one symbol can never be valid data; with padding, two or
  // three symbols are valid data whose padding is missing or wrong.
  if (data_len % 4 == 1) return fail("invalid input length");
  // "TQ" and "TQ=" both fail here in the standard alphabet, while the URL-safe one accepts "TQ".
  if (padded && text.size() % 4 != 0) return fail("invalid padding");
  if (padding > 0 && data_len % 4 < 2) return fail("invalid padding");

  std::string out;
  // The extra 2 covers a last partial group, which yields one or two bytes.
  out.reserve(data_len / 4 * 3 + 2);
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_len; ++i) {
    // Old bits shifted out at the top are harmless: they were already written, and at most 6 bits
    // wait between symbols.
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(table[static_cast<unsigned char>(text[i])]);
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
