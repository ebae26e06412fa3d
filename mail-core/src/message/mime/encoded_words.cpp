#include "message/mime/encoded_words.hpp"

#include <optional>

#include "common/charset.hpp"
#include "common/hex.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace tovra::mime {
namespace {

struct EncodedWord {
  std::string charset;  // lower case, without a language
  std::string bytes;
  std::size_t end = 0;  // just past the closing "?="
};

bool is_word_char(char c) { return c > 0x20 && c < 0x7f && c != '?'; }

// Some programs put 8-bit bytes in a word's text as they are.
bool is_text_char(char c) { return is_word_char(c) || static_cast<unsigned char>(c) >= 0x80; }

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 with its padding optional; none for any other symbol or a length
// that leaves a lone symbol.
std::optional<std::string> decode_b(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const int value = base64_value(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

// Quoted-printable of headers: "_" is a space, "=" with two hex digits a
// byte; an "=" without them stays as it is.
std::string decode_q(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += ' ';
    } else if (c == '=' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The encoded word starting at text[at] ("=?"), none when it is not one.
std::optional<EncodedWord> read_encoded_word(std::string_view text, std::size_t at) {
  std::size_t pos = at + 2;
  const std::size_t charset_start = pos;
  while (pos < text.size() && is_word_char(text[pos]) && text[pos] != '=') ++pos;
  if (pos == charset_start || pos + 2 >= text.size() || text[pos] != '?') return std::nullopt;
  std::string_view charset = text.substr(charset_start, pos - charset_start);
  // RFC 2231 lets a language follow the set: "utf-8*ru".
  charset = charset.substr(0, charset.find('*'));
  const char encoding = text[pos + 1];
  if (text[pos + 2] != '?') return std::nullopt;
  pos += 3;
  const std::size_t text_start = pos;
  while (pos < text.size() && is_text_char(text[pos])) ++pos;
  if (pos + 1 >= text.size() || text[pos] != '?' || text[pos + 1] != '=') return std::nullopt;
  const std::string_view encoded = text.substr(text_start, pos - text_start);
  std::optional<std::string> bytes;
  if (encoding == 'b' || encoding == 'B') bytes = decode_b(encoded);
  else if (encoding == 'q' || encoding == 'Q') bytes = decode_q(encoded);
  if (!bytes || charset.empty()) return std::nullopt;
  return EncodedWord{ascii_lower(charset), std::move(*bytes), pos + 2};
}

// Bytes of one character set as UTF-8, control characters as spaces.
std::string word_text(const std::string& charset, std::string_view bytes) {
  std::string text = charset_to_utf8(charset, bytes).value_or(to_valid_utf8(bytes));
  for (char& c : text) {
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) c = ' ';
  }
  return text;
}

bool all_blank(std::string_view text) {
  for (char c : text) {
    if (!is_folding_blank(c)) return false;
  }
  return true;
}

// Calls found(start, word) for each encoded word in order.
template <typename Found>
void each_encoded_word(std::string_view value, Found&& found) {
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t at = value.find("=?", pos);
    if (at == std::string_view::npos) return;
    std::optional<EncodedWord> word = read_encoded_word(value, at);
    if (!word) {
      pos = at + 1;
      continue;
    }
    pos = word->end;
    found(at, std::move(*word));
  }
}

}  // namespace

bool is_folding_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::vector<EncodedRun> encoded_runs(std::string_view value) {
  std::vector<EncodedRun> runs;
  each_encoded_word(value, [&](std::size_t start, const EncodedWord& word) {
    if (!runs.empty() && all_blank(value.substr(runs.back().end, start - runs.back().end))) {
      runs.back().end = word.end;
    } else {
      runs.push_back({start, word.end});
    }
  });
  return runs;
}

std::string decode_encoded_words(std::string_view value, const PlainText& plain) {
  const auto plain_text = [&plain](std::string_view text) {
    return plain ? plain(text) : to_valid_utf8(text);
  };
  std::string out;
  // Adjacent words of one set, not yet converted.
  std::string run_charset;
  std::string run_bytes;
  bool in_run = false;
  std::size_t gap_start = 0;
  const auto end_run = [&] {
    if (in_run) out += word_text(run_charset, run_bytes);
    in_run = false;
  };
  each_encoded_word(value, [&](std::size_t start, EncodedWord word) {
    const std::string_view gap = value.substr(gap_start, start - gap_start);
    if (!(in_run && all_blank(gap))) {
      end_run();
      out += plain_text(gap);
    }
    if (in_run && word.charset != run_charset) end_run();
    if (!in_run) {
      run_charset = word.charset;
      run_bytes.clear();
      in_run = true;
    }
    run_bytes += word.bytes;
    gap_start = word.end;
  });
  end_run();
  out += plain_text(value.substr(gap_start));
  return out;
}

}  // namespace tovra::mime
