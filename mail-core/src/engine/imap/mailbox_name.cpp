/*
 * Converts folder names between UTF-8 and modified UTF-7 in both directions. Decoding copies plain
 * characters and hands each run to a helper that unpacks six-bit symbols into UTF-16 units, which
 * are then joined into code points and checked. Encoding collects neighbouring non-ASCII
 * characters as UTF-16 units and writes them as one run when an ASCII character or the end of the
 * text comes. Decoding is strict, and only the display form falls back to the raw name.
 */
#include "engine/imap/mailbox_name.hpp"

#include <cstdint>
#include <vector>

#include "common/utf8.hpp"

namespace tovra::imap {
namespace {

// A symbol's value is its position here, for both directions, so the order must not change.
constexpr std::string_view kSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

bool printable_ascii(char32_t c) { return c >= 0x20 && c <= 0x7E; }

bool control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

Error refused(std::string_view why, std::size_t offset) {
  return fail("not a modified UTF-7 name: " + std::string(why) + " at offset " + std::to_string(offset));
}

// The UTF-16 units of one run's symbols (the text between "&" and "-").
Result<std::vector<char16_t>> run_units(std::string_view run, std::size_t offset) {
  std::vector<char16_t> units;
  // bits holds only the `held` low bits not yet used. For "AOk" the values 0, 14 and 36 make 18
  // bits: the first 16 are U+00E9 and the two left over are zero padding.
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const std::size_t value = kSymbols.find(run[i]);
    if (value == std::string_view::npos) return refused("a symbol outside the alphabet", offset + i);
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 16) {
      held -= 16;
      units.push_back(static_cast<char16_t>(bits >> held));
      bits &= (1u << held) - 1;
    }
  }
  // What is left is the padding of the last symbol: fewer than six bits, all 0.
  if (units.empty() || held >= 6 || bits != 0) return refused("a run of no whole character", offset);
  return units;
}

}  // namespace

Result<std::string> decode_mailbox_name(std::string_view name) {
  std::string out;
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (!printable_ascii(c)) return refused("a byte outside printable ASCII", at);
    if (c != '&') {
      out += static_cast<char>(c);
      ++at;
      continue;
    }
    const std::size_t end = name.find('-', at + 1);
    if (end == std::string_view::npos) return refused("a run that is not ended", at);
    // "&-" has nothing between its marks and must be caught here, since run_units refuses an empty
    // run.
    if (end == at + 1) {
      out += '&';
      at = end + 1;
      continue;
    }
    Result<std::vector<char16_t>> units = run_units(name.substr(at + 1, end - at - 1), at + 1);
    if (!units) return std::move(units).take_error();
    for (std::size_t i = 0; i < units->size(); ++i) {
      char32_t unit = (*units)[i];
      if (unit >= 0xDC00 && unit <= 0xDFFF) return refused("a lone surrogate", at);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A high surrogate at the end of the run gets 0 as its partner, which fails the range
        // check below. D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
        const char32_t low = i + 1 < units->size() ? (*units)[i + 1] : 0;
        if (low < 0xDC00 || low > 0xDFFF) return refused("a lone surrogate", at);
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
      if (printable_ascii(unit) || control_character(unit)) return refused("an encoded ASCII or control character", at);
      append_utf8(out, unit);
    }
    at = end + 1;
  }
  return out;
}

std::string encode_mailbox_name(std::string_view text) {
  std::string out;
  std::vector<char16_t> run;
  auto flush = [&] {
    if (run.empty()) return;
    out += '&';
    std::uint32_t bits = 0;
    int held = 0;
    for (char16_t unit : run) {
      bits = (bits << 16) | unit;
      held += 16;
      while (held >= 6) {
        held -= 6;
        out += kSymbols[(bits >> held) & 0x3F];
      }
      bits &= (1u << held) - 1;
    }
    // The last bits are shifted up to fill a symbol. One unit leaves four: U+00E9 gives "A" and
    // "O", then 1001 becomes 100100, which is "k".
    if (held > 0) out += kSymbols[(bits << (6 - held)) & 0x3F];
    out += '-';
    run.clear();
  };
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = read_utf8(text, at, Utf8Repair::whole_sequence);
    at += c.length;
    if (printable_ascii(c.code_point)) {
      // The pending run has to be written before this character, or the two would change places.
      flush();
      out += c.code_point == '&' ? std::string("&-") : std::string(1, static_cast<char>(c.code_point));
    } else if (c.code_point >= 0x10000) {
      const char32_t v = c.code_point - 0x10000;
      run.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      run.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      run.push_back(static_cast<char16_t>(c.code_point));
    }
  }
  flush();
  return out;
}

std::string mailbox_display_name(std::string_view name) {
  Result<std::string> decoded = decode_mailbox_name(name);
  return decoded ? std::move(decoded).value() : std::string(name);
}

}  // namespace tovra::imap
