/*
 * Turns POP3 reply text into values and builds the sign-in text and fallback message ids, with no
 * socket and no stored state. A listing body is cut into lines and then words as views into the
 * caller's buffer; the listing parsers return numbers and owned strings, so their results outlive
 * it. The message number ties the two listings together: parse_listing leaves each id empty, and
 * assign_uidls fills it from the map that parse_uidl built.
 */
#include "engine/pop3/reply.hpp"

#include <charconv>

#include "common/hex.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "common/base64.hpp"
#include "common/sha256.hpp"

namespace tovra::pop3 {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_both(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  return trim_end(text);
}

// The words are views into `line`, so they must not outlive it.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    // Trailing white space leaves i equal to start, so "1 120\r" gives two words and no empty
    // third.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A final LF adds no empty line: "a\nb\n" gives two. A CR stays on its line, and words() later
// drops it as white space.
std::vector<std::string_view> lines(std::string_view body) {
  std::vector<std::string_view> out;
  while (!body.empty()) {
    std::size_t end = body.find('\n');
    if (end == std::string_view::npos) {
      out.push_back(body);
      break;
    }
    out.push_back(body.substr(0, end));
    body.remove_prefix(end + 1);
  }
  return out;
}

// Decimal digits with an optional leading "+", within the type's range.
template <class T>
std::optional<T> parse_unsigned(std::string_view word) {
  // from_chars accepts no plus sign, so it is taken off first.
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  T value{};
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // Reading must reach the end of the word: "12x" stops early and is refused, and 4294967296 is
  // out of range for 32 bits.
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

}  // namespace

Result<std::string> parse_status_line(std::string_view line) {
  line = trim_end(line);
  if (line.empty()) return fail("the server closed the connection");
  if (line.starts_with("+OK")) return std::string(trim_both(line.substr(3)));
  if (line.size() > 3 && line.starts_with("-ERR")) return fail(std::string(trim_both(line.substr(4))));
  return fail(std::string(line));
}

// A code matches whole or up to a slash: "SYS/TEMP/X" is temporary, "SYS/TEMPX" is nothing known.
std::optional<net::ServerState> server_state_code(std::string_view code) {
  // Codes are hierarchical: "IN-USE/…" is still the mailbox in use.
  auto names = [&](std::string_view top) { return code == top || code.starts_with(std::string(top) + "/"); };
  if (names("IN-USE")) return net::ServerState::in_use;
  if (names("LOGIN-DELAY")) return net::ServerState::login_delay;
  if (names("SYS/TEMP")) return net::ServerState::temporary_failure;
  if (names("SYS/PERM")) return net::ServerState::permanent_failure;
  return std::nullopt;
}

std::optional<std::string_view> unstuff_line(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Tested before the dot is removed, because a stuffed ".." becomes "." and would otherwise end
  // the reply early.
  if (line == ".") return std::nullopt;
  if (line.starts_with('.')) line.remove_prefix(1);
  return line;
}

std::vector<ListingEntry> parse_listing(std::string_view body) {
  std::vector<ListingEntry> entries;
  for (std::string_view line : lines(body)) {
    std::vector<std::string_view> parts = words(line);
    // Words after the second are ignored, here and in parse_uidl.
    if (parts.size() < 2) continue;
    std::optional<std::uint32_t> number = parse_unsigned<std::uint32_t>(parts[0]);
    std::optional<std::uint64_t> size = parse_unsigned<std::uint64_t>(parts[1]);
    if (number && size) entries.push_back(ListingEntry{*number, *size, {}});
  }
  return entries;
}

std::map<std::uint32_t, std::string> parse_uidl(std::string_view body) {
  std::map<std::uint32_t, std::string> ids;
  for (std::string_view line : lines(body)) {
    std::vector<std::string_view> parts = words(line);
    if (parts.size() < 2) continue;
    std::optional<std::uint32_t> number = parse_unsigned<std::uint32_t>(parts[0]);
    // emplace keeps the first id when a number comes twice.
    if (number) ids.emplace(*number, std::string(parts[1]));
  }
  return ids;
}

void assign_uidls(std::vector<ListingEntry>& entries, const std::map<std::uint32_t, std::string>& uidls) {
  for (ListingEntry& entry : entries) {
    auto found = uidls.find(entry.number);
    entry.uidl = found != uidls.end() ? found->second : std::string();
  }
}

namespace {

// Compares the name before the colon without regard to case; a line with no colon is compared
// whole.
bool rewritten_by_mailbox_stores(std::string_view field_line) {
  const std::string name = ascii_lower(field_line.substr(0, field_line.find(':')));
  return name == "status" || name == "x-status" || name == "x-uid" || name == "x-keywords" ||
         name == "x-mozilla-status" || name == "x-mozilla-status2";
}

}  // namespace

// Line ends are normalised to LF before hashing, so CRLF and LF copies of a header give the same
// id. Changing which bytes are kept would give a known message a new id.
std::string header_digest_id(std::string_view message) {
  std::string kept;
  bool skipping = false;
  std::size_t at = 0;
  while (at < message.size()) {
    std::size_t end = message.find('\n', at);
    std::string_view line = message.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? message.size() : end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;  // the end of the header
    const bool continuation = line.front() == ' ' || line.front() == '\t';
    // A folded line keeps the decision made for the field it continues, so a left-out field goes
    // with all its lines.
    if (!continuation) skipping = rewritten_by_mailbox_stores(line);
    if (skipping) continue;
    kept.append(line);
    kept += '\n';
  }
  // Also reached when every field was left out; hashing nothing would give all such messages one
  // shared id.
  if (kept.empty()) return "";
  return "hdr-" + hex_text(sha256(kept));
}

std::string xoauth2_initial_response(std::string_view user, std::string_view access_token) {
  // The literals are split after \x01 because a hex escape takes every hex digit that follows, and
  // the "a" of "auth" is one.
  std::string text = "user=" + std::string(user) + "\x01" + "auth=Bearer " + std::string(access_token) + "\x01\x01";
  return base64_encode(text);
}

std::string decode_utf8_lossy(std::string_view bytes) { return to_valid_utf8(bytes, Utf8Repair::each_byte); }

}  // namespace tovra::pop3
