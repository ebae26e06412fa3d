/*
 * Decides whether a text is a bare mailbox address and returns it unchanged or not at all. Control
 * characters and malformed UTF-8 are refused for the whole text first, which is why the checks on
 * the two parts can accept bytes from 0x80 up without decoding them.
 */
#include "engine/smtp/address.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "common/utf8.hpp"

namespace tovra::smtp {
namespace {

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_atext(char c) {
  return is_alnum(c) || static_cast<unsigned char>(c) >= 0x80 ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool is_dot_atom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  if (text.find("..") != std::string_view::npos) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || is_atext(c); });
}

bool is_quoted_string(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '"') return false;
    // A backslash takes the next character with it, which must not be the closing quote: in "a\"
    // the last quote is escaped, so the string never ends and is refused.
    if (text[i] == '\\' && ++i + 1 >= text.size()) return false;
  }
  return true;
}

bool is_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(),
                     [](char c) { return is_alnum(c) || c == '-' || static_cast<unsigned char>(c) >= 0x80; });
}

bool is_domain(std::string_view domain) {
  // A bracketed literal is checked by its characters alone and skips the label rules, which would
  // refuse a colon.
  if (domain.size() >= 2 && domain.front() == '[' && domain.back() == ']') {
    std::string_view inner = domain.substr(1, domain.size() - 2);
    return !inner.empty() && std::all_of(inner.begin(), inner.end(), [](char c) {
      return is_alnum(c) || c == '.' || c == ':';
    });
  }
  if (domain.empty() || domain.size() > 255) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = domain.find('.', start);
    // A leading, doubled or trailing dot yields an empty label, which is_label refuses.
    if (!is_label(domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::optional<std::string> parse_mailbox_address(std::string_view text) {
  if (text.empty() || has_control_character(text) || !check_utf8(text).ok()) return std::nullopt;
  // A quoted local part may itself hold an at sign but a domain cannot, so the last one divides
  // them.
  std::size_t at = text.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view local = text.substr(0, at);
  std::string_view domain = text.substr(at + 1);
  // The limits count bytes, not letters: 32 two-byte letters fill the local part.
  if (local.size() > 64 || !(is_dot_atom(local) || is_quoted_string(local)) || !is_domain(domain)) return std::nullopt;
  return std::string(text);
}

}  // namespace tovra::smtp
