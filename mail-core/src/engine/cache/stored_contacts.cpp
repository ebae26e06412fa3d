/*
 * Turns stored contact JSON into MessageContact values by matching one exact layout piece by
 * piece, and hands the text to the general reader when anything differs. The scan moves a single
 * position forward through the text as each expected piece matches. A nullopt from it is not an
 * error, so it may refuse valid JSON but must not accept text that the strict reader would read
 * differently.
 */
#include "engine/cache/stored_contacts.hpp"

#include "common/hex.hpp"
#include "common/json_text.hpp"
#include "message/contact_json.hpp"

namespace tovra {
namespace cache_detail {
namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool done() const { return at_ == text_.size(); }

  // Moves only on a match, so a caller can try one piece and then another. at_ must never pass the
  // end, where substr would throw.
  bool literal(std::string_view expected) {
    if (text_.substr(at_, expected.size()) != expected) return false;
    at_ += expected.size();
    return true;
  }

  // A string in quotes into out. False for anything the strict reader might
  // judge differently: raw control characters, broken UTF-8, escapes other
  // than the short ones and \u00xx below U+0080.
  bool string(std::string& out) {
    if (!literal("\"")) return false;
    // Start of the plain bytes not yet copied. They are appended in one piece at an escape or the
    // closing quote, so ab\ncd is added as "ab", a newline, then "cd".
    std::size_t run = at_;
    while (at_ < text_.size()) {
      const auto c = byte(at_);
      if (c == '"') {
        out.append(text_.data() + run, at_ - run);
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        out.append(text_.data() + run, at_ - run);
        if (!escape(out)) return false;
        run = at_;
        continue;
      }
      if (c < 0x80) {
        ++at_;
        continue;
      }
      std::size_t resume = 0;
      const std::size_t length = json::well_formed_utf8_length(text_, at_, resume);
      if (length == 0) return false;
      at_ += length;
    }
    return false;  // no closing quote
  }

 private:
  unsigned char byte(std::size_t i) const { return static_cast<unsigned char>(text_[i]); }

  bool escape(std::string& out) {
    if (at_ + 1 >= text_.size()) return false;
    const char code = text_[at_ + 1];
    char decoded;
    switch (code) {
      case '"': decoded = '"'; break;
      case '\\': decoded = '\\'; break;
      case '/': decoded = '/'; break;
      case 'b': decoded = '\b'; break;
      case 'f': decoded = '\f'; break;
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      case 'u': {
        if (text_.substr(at_ + 2, 2) != "00" || at_ + 6 > text_.size()) return false;
        const int high = hex_value(text_[at_ + 4]);
        const int low = hex_value(text_[at_ + 5]);
        if (high < 0 || high > 7 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        at_ += 6;
        return true;
      }
      default: return false;
    }
    out += decoded;
    at_ += 2;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::vector<MessageContact>> scan_stored_contacts(std::string_view text) {
  Scanner scan(text);
  std::vector<MessageContact> contacts;
  if (!scan.literal("[")) return std::nullopt;
  if (!scan.literal("]")) {
    do {
      MessageContact& contact = contacts.emplace_back();
      if (!scan.literal("{\"name\":") || !scan.string(contact.name) || !scan.literal(",\"address\":") ||
          !scan.string(contact.address) || !scan.literal("}")) {
        return std::nullopt;
      }
    } while (scan.literal(","));
    if (!scan.literal("]")) return std::nullopt;
  }
  // Text after the closing bracket, even a space, goes to the strict reader.
  if (!scan.done()) return std::nullopt;
  return contacts;
}

}  // namespace cache_detail

Result<std::vector<MessageContact>> read_stored_contacts(std::string_view text) {
  if (auto scanned = cache_detail::scan_stored_contacts(text)) return std::move(*scanned);
  return deserialize_message_contacts(text);
}

}  // namespace tovra
