// links: engine-smtp
// SMTP replies on arbitrary bytes, fed line by line as the client reads them:
// no crash, every finished reply carries a code from 200 to 599 and a line for
// each line it was made of, and its EHLO reading and error text never fail.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/smtp/reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tovra::smtp::ReplyReader reader;
  std::size_t lines_in_reply = 0;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = end == std::string_view::npos ? rest : rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ++lines_in_reply;
    auto fed = reader.feed(line);
    if (!fed.ok()) {
      reader = tovra::smtp::ReplyReader();
      lines_in_reply = 0;
      continue;
    }
    if (!fed.value()) continue;
    const tovra::smtp::Reply& reply = *fed.value();
    if (reply.code < 200 || reply.code > 599 || reply.lines.size() != lines_in_reply) __builtin_trap();
    (void)reply.error_text();
    (void)tovra::smtp::parse_ehlo(reply);
    lines_in_reply = 0;
  }
  return 0;
}
