#include "net/http/message.hpp"

#include "common/text.hpp"

namespace tovra::http {
namespace {

// Length of the well-formed UTF-8 sequence at the start of bytes, or 0.
std::size_t utf8_sequence_length(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool Request::carries_credentials() const { return basic_auth.has_value() || bearer_token.has_value(); }

std::optional<std::string> Response::header(std::string_view name) const {
  const std::string wanted = ascii_lower(name);
  for (const Header& h : headers) {
    if (ascii_lower(h.name) == wanted) return h.value;
  }
  return std::nullopt;
}

std::string Response::text() const {
  std::string out;
  out.reserve(body.size());
  std::string_view rest = body;
  while (!rest.empty()) {
    if (std::size_t n = utf8_sequence_length(rest)) {
      out.append(rest.substr(0, n));
      rest.remove_prefix(n);
    } else {
      out.append("\xEF\xBF\xBD");
      rest.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace tovra::http
