#include "common/iso_2022_jp_ms.hpp"

namespace tovra {
namespace {

enum class Mode { single, katakana, double_byte };

constexpr char kEsc = 0x1b;
constexpr char kShiftOut = 0x0e;  // half-width katakana until kShiftIn
constexpr char kShiftIn = 0x0f;

bool in_jis_range(unsigned char c) { return c >= 0x21 && c <= 0x7e; }

// The mode an escape sequence at text[at] selects, and its length; none (a
// length of 0) for a sequence this set does not have.
std::size_t read_escape(std::string_view text, std::size_t at, Mode& mode) {
  const std::string_view rest = text.substr(at);
  // ESC ( J is JIS X 0201 Roman, which Microsoft reads as ASCII.
  if (rest.starts_with("\x1b(B") || rest.starts_with("\x1b(J")) {
    mode = Mode::single;
    return 3;
  }
  if (rest.starts_with("\x1b(I")) {
    mode = Mode::katakana;
    return 3;
  }
  if (rest.starts_with("\x1b$B") || rest.starts_with("\x1b$@")) {
    mode = Mode::double_byte;
    return 3;
  }
  return 0;
}

// A JIS X 0208 row and cell as the CP932 pair at the same place.
void append_shift_jis(std::string& out, unsigned char row, unsigned char cell) {
  unsigned lead = ((row - 0x21u) >> 1) + 0x81u;
  if (lead > 0x9f) lead += 0x40;
  unsigned trail = 0;
  if ((row & 1) != 0) {
    trail = cell + 0x1fu;
    if (trail >= 0x7f) ++trail;
  } else {
    trail = cell + 0x7eu;
  }
  out += static_cast<char>(lead);
  out += static_cast<char>(trail);
}

}  // namespace

std::string iso_2022_jp_as_cp932(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  Mode mode = Mode::single;
  for (std::size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    if (c == kEsc) {
      if (const std::size_t length = read_escape(bytes, i, mode)) {
        i += length;
        continue;
      }
    }
    if (c == kShiftOut || c == kShiftIn) {
      mode = c == kShiftOut ? Mode::katakana : Mode::single;
      ++i;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (mode == Mode::katakana && byte >= 0x21 && byte <= 0x5f) {
      out += static_cast<char>(byte + 0x80);
      ++i;
    } else if (mode == Mode::double_byte && in_jis_range(byte) && i + 1 < bytes.size() &&
               in_jis_range(static_cast<unsigned char>(bytes[i + 1]))) {
      append_shift_jis(out, byte, static_cast<unsigned char>(bytes[i + 1]));
      i += 2;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace tovra
