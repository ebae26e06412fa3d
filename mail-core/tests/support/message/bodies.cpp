/*
 * Parses raw mail with GMime and reduces it to content types and decoded text that a test can
 * compare as plain strings.
 */
#include "support/message/bodies.hpp"

#include <optional>
#include <stdexcept>

#include "message/mime/gmime.hpp"
#include "message/mime/parsed_message.hpp"

namespace tovra::testing {

std::string unix_lines(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the CR is skipped; its LF is copied on the next turn. "a\r\r\nb" becomes "a\r\nb".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

Bodies bodies_of(const std::string& raw) {
  std::optional<mime::ParsedMessage> parsed = mime::ParsedMessage::parse(raw);
  if (!parsed) throw std::runtime_error("not a message:\n" + raw);
  Bodies bodies;
  bodies.type = mime::content_type_text(g_mime_message_get_mime_part(parsed->message()));
  for (GMimeObject* part : parsed->parts()) {
    const std::string type = mime::content_type_text(part);
    bodies.parts.push_back(type);
    std::string* body = type == "text/plain" ? &bodies.text : type == "text/html" ? &bodies.html : nullptr;
    // A first body that decodes to nothing leaves its slot open for a later part of the same type.
    if (body && body->empty()) *body = unix_lines(mime::decoded_text(GMIME_PART(part)));
  }
  return bodies;
}

}  // namespace tovra::testing
