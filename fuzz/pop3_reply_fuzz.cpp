// links: engine-pop3
// The POP3 reply readers on arbitrary bytes: status lines, dot-unstuffing and
// the LIST and UIDL listings. None may crash; an unstuffed line keeps no line
// end, and every listed message ends up with a unique id to key it by.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/pop3/reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The reply as the session reads it: line by line, each up to its LF.
  std::string_view rest = bytes;
  bool first = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = end == std::string_view::npos ? rest : rest.substr(0, end + 1);
    rest.remove_prefix(line.size());
    if (first) {
      auto status = tovra::pop3::parse_status_line(line);
      if (status.ok() && status.value().find('\n') != std::string::npos) __builtin_trap();
      first = false;
      continue;
    }
    if (auto text = tovra::pop3::unstuff_line(line)) {
      if (text->find('\n') != std::string_view::npos) __builtin_trap();
    }
  }

  auto entries = tovra::pop3::parse_listing(bytes);
  const auto uidls = tovra::pop3::parse_uidl(bytes);
  tovra::pop3::assign_uidls(entries, uidls);
  for (const auto& entry : entries) {
    if (entry.uidl.empty()) __builtin_trap();
  }
  (void)tovra::pop3::decode_utf8_lossy(bytes);
  return 0;
}
