// links: engine-imap
// The IMAP response parser on arbitrary bytes: it must never crash, read out
// of bounds or allocate what a size on the wire claims, and feeding the same
// bytes in two pieces must give the same responses as feeding them at once.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/imap/parser.hpp"

namespace {

// Number of responses before the first error or the end, and whether it failed.
std::pair<std::size_t, bool> drain(tovra::imap::ResponseParser& parser) {
  std::size_t count = 0;
  for (;;) {
    auto next = parser.next();
    if (!next.ok()) return {count, true};
    if (!*next) return {count, false};
    ++count;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tovra::imap::ParserLimits limits;
  limits.max_literal = 4096;
  limits.max_line = 8192;
  limits.max_depth = 16;

  tovra::imap::ResponseParser whole(limits);
  whole.feed(bytes);
  auto at_once = drain(whole);

  tovra::imap::ResponseParser split(limits);
  std::size_t cut = size == 0 ? 0 : data[0] % size;
  split.feed(bytes.substr(0, cut));
  auto first = drain(split);
  std::pair<std::size_t, bool> in_pieces = first;
  if (!first.second) {
    split.feed(bytes.substr(cut));
    auto second = drain(split);
    in_pieces = {first.first + second.first, second.second};
  }
  if (at_once != in_pieces) __builtin_trap();
  return 0;
}
