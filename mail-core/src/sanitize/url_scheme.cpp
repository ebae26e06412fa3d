/*
 * Extracts the scheme of an address and checks it against a fixed list. The address is first
 * normalised as a browser would do it, so a scheme hidden by blanks, line breaks or capitals is
 * compared in its plain form.
 */
#include "sanitize/url_scheme.hpp"

#include <algorithm>
#include <array>

#include "common/text.hpp"

namespace tovra {
namespace {

constexpr std::array<std::string_view, 27> kAllowedSchemes = {
    "bitcoin", "cid",  "data", "ftp",  "ftps", "geo",         "http", "https", "im",
    "irc",     "ircs", "magnet", "mailto", "mms", "mx",       "news", "nntp",  "openpgp4fpr",
    "sip",     "sms",  "smsto", "ssh",  "tel",  "url",        "webcal", "wtai", "xmpp"};

// Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
// blanks.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_scheme_char(char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

}  // namespace

std::optional<std::string> url_scheme(std::string_view address) {
  while (!address.empty() && is_c0_or_space(address.front())) address.remove_prefix(1);
  while (!address.empty() && is_c0_or_space(address.back())) address.remove_suffix(1);
  std::string cleaned;
  for (char c : address) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  // A scheme starts with a letter, so "1a:b" has none.
  if (cleaned.empty() || !is_alpha(cleaned[0])) return std::nullopt;
  std::size_t end = 1;
  while (end < cleaned.size() && is_scheme_char(cleaned[end])) ++end;
  // The scan must stop exactly at a colon: "a/b:c" stops at the slash and is relative, while
  // "HT\nTP:x" yields "http".
  if (end == cleaned.size() || cleaned[end] != ':') return std::nullopt;
  return ascii_lower(std::string_view(cleaned).substr(0, end));
}

// The comparison is exact, so the scheme must already be lower case, as url_scheme returns it.
bool is_allowed_url_scheme(std::string_view scheme) {
  return std::find(kAllowedSchemes.begin(), kAllowedSchemes.end(), scheme) != kAllowedSchemes.end();
}

bool passes_scheme_check(std::string_view address) {
  const auto scheme = url_scheme(address);
  return !scheme || is_allowed_url_scheme(*scheme);
}

}  // namespace tovra
