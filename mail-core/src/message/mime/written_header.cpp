#include "message/mime/written_header.hpp"

#include <algorithm>

#include "common/base64.hpp"
#include "common/utf8.hpp"
#include "message/mime/plain_addresses.hpp"

namespace tovra::mime {
namespace {

constexpr std::size_t kMaxLine = 76;  // RFC 2047's limit for lines holding encoded words
constexpr std::size_t kMaxWord = 75;
constexpr std::string_view kWordStart = "=?UTF-8?B?";
constexpr std::string_view kWordEnd = "?=";

std::size_t word_size(std::size_t bytes) { return kWordStart.size() + (bytes + 2) / 3 * 4 + kWordEnd.size(); }

bool is_printable_ascii(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// Pieces of a value with a foldable blank between each two, laid out on lines
// of at most kMaxLine characters (a piece longer than a line gets one alone).
class Lines {
 public:
  explicit Lines(std::string_view field_name) : used_(field_name.size() + 1) {}

  // Room for a piece on the current line after its blank.
  std::size_t room() const { return used_ + 1 >= kMaxLine ? 0 : kMaxLine - used_ - 1; }

  void add(std::string_view piece) {
    if (!out_.empty() && piece.size() > room()) {
      out_ += "\n";
      used_ = 0;
    }
    out_ += ' ';
    out_ += piece;
    used_ += 1 + piece.size();
  }

  // Text as encoded words, the first filling what is left of the line.
  void add_encoded(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t limit = std::min(kMaxWord, room() >= word_size(4) ? room() : kMaxWord);
      std::size_t end = at;
      while (end < text.size()) {
        const std::size_t next = end + utf8_sequence_length(text, end);
        if (end > at && word_size(next - at) > limit) break;
        end = next;
      }
      add(std::string(kWordStart) + base64_encode(text.substr(at, end - at)) + std::string(kWordEnd));
      at = end;
    }
  }

  std::string take() { return out_.empty() ? " " : std::move(out_); }

 private:
  std::size_t used_;
  std::string out_;
};

// Plain words where the text is printable ASCII with no encoded-word look
// and single blanks; none otherwise.
std::vector<std::string_view> plain_words(std::string_view text) {
  std::vector<std::string_view> words;
  if (!is_printable_ascii(text) || text.find("=?") != std::string_view::npos) return {};
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t blank = std::min(text.find(' ', at), text.size());
    if (blank == at) return {};
    words.push_back(text.substr(at, blank - at));
    at = blank + 1;
  }
  return words;
}

bool is_phrase(const std::vector<std::string_view>& words) {
  for (std::string_view word : words) {
    for (char c : word) {
      if (!is_atom_char(c)) return false;
    }
  }
  return !words.empty();
}

std::string quoted_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string written_text_value(std::string_view field_name, std::string_view text) {
  Lines lines(field_name);
  if (text.empty()) return lines.take();
  const std::vector<std::string_view> words = plain_words(text);
  if (words.empty()) lines.add_encoded(text);
  for (std::string_view word : words) lines.add(word);
  return lines.take();
}

std::string written_address_value(std::string_view field_name, const std::vector<MessageContact>& contacts) {
  std::vector<const MessageContact*> written;
  for (const MessageContact& contact : contacts) {
    if (!contact.name.empty() || !contact.address.empty()) written.push_back(&contact);
  }
  Lines lines(field_name);
  for (std::size_t i = 0; i < written.size(); ++i) {
    const MessageContact& contact = *written[i];
    // The comma goes with the address, so no line grows past its limit by it.
    const std::string comma = i + 1 < written.size() ? "," : "";
    if (contact.name.empty()) {
      lines.add(contact.address + comma);
      continue;
    }
    const std::vector<std::string_view> words = plain_words(contact.name);
    if (is_phrase(words)) {
      for (std::string_view word : words) lines.add(word);
    } else if (is_printable_ascii(contact.name) && contact.name.find("=?") == std::string::npos) {
      lines.add(quoted_string(contact.name));
    } else {
      lines.add_encoded(contact.name);
    }
    lines.add("<" + contact.address + ">" + comma);
  }
  return lines.take();
}

}  // namespace tovra::mime
