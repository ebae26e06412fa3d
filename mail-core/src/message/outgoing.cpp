/*
 * Walks the header line by line, copying each line with its own ending and leaving out Bcc fields;
 * at the first empty line the rest is copied in one piece, so a body line starting with "Bcc:"
 * stays.
 */
#include "message/outgoing.hpp"

#include "common/text.hpp"

namespace tovra {

std::string strip_bcc_header(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  std::size_t pos = 0;
  bool dropping = false;
  while (pos < message.size()) {
    std::size_t end = message.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? message.size() : end + 1;
    std::string_view line = message.substr(pos, next - pos);
    std::string_view content = line;
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
    if (content.empty()) {
      // The blank line ends the header; the body goes out as it is.
      out.append(message.substr(pos));
      break;
    }
    // A folded line keeps the decision made for the field it continues, so the second line of a
    // long Bcc goes with the first.
    bool continuation = line.front() == ' ' || line.front() == '\t';
    if (!continuation) {
      std::size_t colon = content.find(':');
      dropping = colon != std::string_view::npos && ascii_lower(trim(content.substr(0, colon))) == "bcc";
    }
    if (!dropping) out.append(line);
    pos = next;
  }
  return out;
}

}  // namespace tovra
