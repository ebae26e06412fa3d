#include "common/charset.hpp"

#include <iconv.h>

#include <cerrno>

#include "common/charset_labels.hpp"
#include "common/iconv_guard.hpp"
#include "common/iso_2022_jp_ms.hpp"
#include "common/utf8.hpp"

namespace tovra {
namespace {

class Converter {
 public:
  explicit Converter(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

bool is_empty_in_1252(unsigned char byte) {
  return byte == 0x81 || byte == 0x8d || byte == 0x8f || byte == 0x90 || byte == 0x9d;
}

struct Converted {
  std::string text;
  bool whole = true;  // no byte was outside the set
};

// The one conversion every text from mail takes. It reads iconv's answers
// itself, trusting none: glibc's decoders sometimes step past the bytes they
// refuse before failing (CP949's unassigned pairs, a lone shift byte of
// ISO-2022-CN-EXT at the end), so where the refused byte lies is learnt from
// the next call, which either moves on (the bytes stepped past were the bad
// ones) or refuses at once (the byte it stopped at is). Every call either
// consumes input or ends with a byte skipped, and the pointers iconv gives
// back are checked against the input before they are used, so no answer can
// make it read past its input or loop.
class Conversion {
 public:
  Conversion(iconv_t cd, std::string_view bytes, bool windows_1252)
      : cd_(cd), in_(const_cast<char*>(bytes.data())), end_(bytes.data() + bytes.size()),
        windows_1252_(windows_1252) {}

  Converted run() && {
    while (in_ < end_) {
      if (!step()) break;
    }
    if (refused_unplaced_) mark_refused(std::nullopt);
    flush_shift_state();
    return std::move(out_);
  }

 private:
  // One call; false when conversion cannot go on.
  bool step() {
    char buffer[1024];
    char* put = buffer;
    std::size_t put_left = sizeof buffer;
    char* const from = in_;
    std::size_t in_left = static_cast<std::size_t>(end_ - in_);
    const std::size_t result = library_iconv(cd_, &in_, &in_left, &put, &put_left);
    const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
    if (in_ < from || in_ > end_ || in_left != static_cast<std::size_t>(end_ - in_) || put < buffer ||
        put > buffer + sizeof buffer) {
      // An answer outside what was handed over: nothing of it is used.
      in_ = from;
      mark_refused(std::nullopt);
      return false;
    }
    const bool moved = in_ > from;
    if (refused_unplaced_ && moved) mark_refused(std::nullopt);
    out_.text.append(buffer, static_cast<std::size_t>(put - buffer));
    if (moved && (error == 0 || error == E2BIG)) return true;
    if (error == EINVAL) {
      // A sequence cut short by the end of the input.
      mark_refused(std::nullopt);
      return false;
    }
    if (moved) {
      refused_unplaced_ = true;
      return true;
    }
    mark_refused(static_cast<unsigned char>(*in_));
    ++in_;
    return true;
  }

  // What a stateful set (ISO-2022-JP) still owes at the end.
  void flush_shift_state() {
    for (int calls = 0; calls < 4; ++calls) {
      char buffer[64];
      char* put = buffer;
      std::size_t put_left = sizeof buffer;
      const std::size_t result = library_iconv(cd_, nullptr, nullptr, &put, &put_left);
      const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
      if (put < buffer || put > buffer + sizeof buffer) return;
      out_.text.append(buffer, static_cast<std::size_t>(put - buffer));
      if (error != E2BIG || put == buffer) return;
    }
  }

  // A refused byte, or (none) bytes iconv stepped past or found cut short.
  // The five bytes windows-1252 leaves empty are the C1 controls of the same
  // number, as browsers read them.
  void mark_refused(std::optional<unsigned char> byte) {
    refused_unplaced_ = false;
    if (byte && windows_1252_ && is_empty_in_1252(*byte)) {
      append_utf8(out_.text, static_cast<char32_t>(*byte));
      return;
    }
    append_utf8(out_.text, U'\uFFFD');
    out_.whole = false;
  }

  iconv_t cd_;
  char* in_;
  const char* const end_;
  const bool windows_1252_;
  bool refused_unplaced_ = false;  // the last call failed after a step
  Converted out_;
};

// None when iconv does not know the set.
std::optional<Converted> convert(const std::string& name, std::string_view bytes) {
  Converter converter(name);
  if (!converter.ok()) return std::nullopt;
  return Conversion(converter.get(), bytes, name == "CP1252").run();
}

// iconv's Shift_JIS reads the single bytes 0x5C and 0x7E as JIS X 0201's yen
// sign and overline; every Shift_JIS writer in use (Python's, Windows') means
// the backslash and tilde, and no two-byte character reads as U+00A5 or
// U+203E there.
std::string ascii_in_shift_jis(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text.substr(at).starts_with("\u00a5")) {
      out += '\\';
      at += 2;
    } else if (text.substr(at).starts_with("\u203e")) {
      out += '~';
      at += 3;
    } else {
      out += text[at++];
    }
  }
  return out;
}

// A byte order mark decides UTF-16's byte order, and is not text.
void follow_byte_order_mark(std::string& name, std::string_view& bytes) {
  if (name != "UTF-16LE" && name != "UTF-16BE") return;
  if (bytes.starts_with("\xff\xfe")) name = "UTF-16LE";
  else if (bytes.starts_with("\xfe\xff")) name = "UTF-16BE";
  else return;
  bytes.remove_prefix(2);
}

std::optional<std::string> read_as(const CharsetReading& reading, std::string_view bytes) {
  std::optional<Converted> strict = convert(reading.iconv_name, bytes);
  if (!strict) return std::nullopt;
  // iconv's ISO-2022-JP passes an escape it does not know (ESC ( I, the
  // half-width katakana) through as text rather than failing.
  const bool unknown_escape =
      reading.fallback == CharsetFallback::iso_2022_jp_ms && strict->text.find('\x1b') != std::string::npos;
  if (reading.fallback == CharsetFallback::none || (strict->whole && !unknown_escape)) {
    if (reading.iconv_name == "SHIFT_JIS") return ascii_in_shift_jis(strict->text);
    return std::move(strict->text);
  }
  std::optional<Converted> wide;
  switch (reading.fallback) {
    case CharsetFallback::cp932: wide = convert("CP932", bytes); break;
    case CharsetFallback::iso_2022_jp_ms: wide = convert("CP932", iso_2022_jp_as_cp932(bytes)); break;
    case CharsetFallback::euc_jp_ms: wide = convert("EUC-JP-MS", bytes); break;
    case CharsetFallback::none: break;
  }
  return wide ? std::move(wide->text) : std::move(strict->text);
}

}  // namespace

std::optional<std::string> charset_to_utf8(std::string_view charset, std::string_view bytes) {
  std::optional<CharsetReading> reading = charset_reading(charset);
  if (!reading) return std::nullopt;
  if (reading->iconv_name == "UTF-8") return to_valid_utf8(bytes);
  follow_byte_order_mark(reading->iconv_name, bytes);
  std::optional<std::string> text = read_as(*reading, bytes);
  if (!text) return std::nullopt;
  return to_valid_utf8(*text);
}

}  // namespace tovra
