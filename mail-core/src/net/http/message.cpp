/*
 * Answers questions about a request or reply from its stored fields.
 */
#include "net/http/message.hpp"

#include "common/text.hpp"
#include "common/utf8.hpp"

namespace tovra::http {

// Presence alone counts: an empty token or password still brings the stricter address and redirect
// rules in client.cpp.
bool Request::carries_credentials() const { return basic_auth.has_value() || bearer_token.has_value(); }

std::optional<std::string> Response::header(std::string_view name) const {
  const std::string wanted = ascii_lower(name);
  for (const Header& h : headers) {
    if (ascii_lower(h.name) == wanted) return h.value;
  }
  return std::nullopt;
}

std::string Response::text() const { return to_valid_utf8(body, Utf8Repair::each_byte); }

}  // namespace tovra::http
