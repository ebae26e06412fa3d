/*
 * Reads address header values whose form is simple enough for a short scan, and answers none for
 * the rest so that the caller can turn to GMime. The list reader first checks the bytes of the
 * whole value, then cuts it at commas outside quotes and reads each cut as one mailbox; a single
 * entry it can't read drops the whole list. A separate entry point reads the name before empty
 * angle brackets, which the list reader refuses. The helpers pass views into the caller's text,
 * and only the results hold copies.
 */
#include "message/mime/plain_addresses.hpp"

namespace tovra::mime {
namespace {

bool is_blank_or_break(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view without_blanks(std::string_view text) {
  while (!text.empty() && is_blank_or_break(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank_or_break(text.back())) text.remove_suffix(1);
  return text;
}

// Atoms joined by single dots.
bool is_dot_atom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Looking back at i - 1 stays in range because a leading dot was refused above; "a..b" fails
    // at its second dot.
    if (text[i] == '.' ? text[i - 1] == '.' : !is_atom_char(text[i])) return false;
  }
  return true;
}

bool is_plain_address(std::string_view text) {
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos) return false;
  return is_dot_atom(text.substr(0, at)) && is_dot_atom(text.substr(at + 1));
}

// Words of atoms joined by single spaces, or one quoted string of printable
// characters without quotes, escapes or runs of spaces inside.
std::optional<std::string_view> plain_name(std::string_view text) {
  // The size check keeps a lone quote character from counting as both the opening and the closing
  // one.
  const bool quoted = text.size() >= 2 && text.front() == '"' && text.back() == '"';
  if (quoted) text = text.substr(1, text.size() - 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      if (i > 0 && text[i - 1] == ' ') return std::nullopt;
      // Only a quoted name may start or end with a blank. An empty name passes the loop and comes
      // back as an empty view, not none, which is how "<a@b>" gets its empty name.
      if (!quoted && (i == 0 || i + 1 == text.size())) return std::nullopt;
      continue;
    }
    if (quoted ? (c < 0x21 || c > 0x7e || c == '"' || c == '\\') : !is_atom_char(c)) return std::nullopt;
  }
  return text;
}

// One comma-separated entry: an address, "<address>" or "name <address>".
std::optional<MessageContact> plain_mailbox(std::string_view entry) {
  entry = without_blanks(entry);
  // Line breaks around an entry are already trimmed, so a fold after a comma is fine while one
  // inside an entry is not.
  if (entry.empty() || entry.find_first_of("\r\n\t") != std::string_view::npos) return std::nullopt;
  if (entry.back() != '>') {
    if (!is_plain_address(entry)) return std::nullopt;
    return MessageContact{"", std::string(entry)};
  }
  const std::size_t open = entry.find('<');
  if (open == std::string_view::npos) return std::nullopt;
  // For "Bob <a@b>" the size is 9 and open is 4, so 3 characters are taken. A second "<" would
  // land in the address and fail there as no atom character.
  const std::string_view address = entry.substr(open + 1, entry.size() - open - 2);
  if (!is_plain_address(address)) return std::nullopt;
  std::string_view name_text = entry.substr(0, open);
  while (!name_text.empty() && name_text.back() == ' ') name_text.remove_suffix(1);
  std::optional<std::string_view> name = plain_name(name_text);
  if (!name) return std::nullopt;
  return MessageContact{std::string(*name), std::string(address)};
}

// Bytes that never occur in a plain list: anything past printable ASCII and
// blanks, comments, escapes, groups, routes and domain literals.
bool has_only_plain_bytes(std::string_view text) {
  for (char c : text) {
    // Bytes from 0x80 up are refused whether char is signed (they are negative) or unsigned (they
    // exceed 0x7e).
    if ((c < 0x20 || c > 0x7e) && !is_blank_or_break(c)) return false;
    if (std::string_view("()\\;:[]").find(c) != std::string_view::npos) return false;
  }
  return text.find("=?") == std::string_view::npos;
}

}  // namespace

bool is_atom_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

std::optional<std::vector<MessageContact>> read_plain_address_list(std::string_view raw_value) {
  if (!has_only_plain_bytes(raw_value)) return std::nullopt;
  std::vector<MessageContact> out;
  // A blank value is a list that was read and is empty, which differs from none.
  if (without_blanks(raw_value).empty()) return out;
  bool in_quotes = false;
  std::size_t start = 0;
  // Runs one step past the end so that the last entry is cut without a comma after it. A trailing
  // comma therefore leaves an empty entry, and the value gives none.
  for (std::size_t i = 0; i <= raw_value.size(); ++i) {
    if (i < raw_value.size() && raw_value[i] == '"') in_quotes = !in_quotes;
    if (i < raw_value.size() && (in_quotes || raw_value[i] != ',')) continue;
    std::optional<MessageContact> contact = plain_mailbox(raw_value.substr(start, i - start));
    if (!contact) return std::nullopt;
    out.push_back(std::move(*contact));
    start = i + 1;
  }
  if (in_quotes) return std::nullopt;
  return out;
}

std::optional<std::string> read_name_of_empty_address(std::string_view raw_value) {
  std::string_view entry = without_blanks(raw_value);
  if (!entry.ends_with("<>")) return std::nullopt;
  entry = without_blanks(entry.substr(0, entry.size() - 2));
  std::optional<std::string_view> name = plain_name(entry);
  // A missing name or one of blanks only, as in " " <>, names no sender.
  if (!name || without_blanks(*name).empty()) return std::nullopt;
  return std::string(*name);
}

}  // namespace tovra::mime
