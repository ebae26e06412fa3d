#pragma once
// A message as its reader gets it, for tests of what was composed or
// delivered: the content type of the whole and of each leaf part in order,
// and the first plain-text and HTML bodies, decoded, with the wire's CRLF
// line ends turned back into line feeds.

#include <string>
#include <string_view>
#include <vector>

namespace tovra::testing {

struct Bodies {
  std::string type;
  std::vector<std::string> parts;
  std::string text, html;
};

// Throws when raw is not a message.
Bodies bodies_of(const std::string& raw);

// Each CR LF as LF; a CR on its own stays.
std::string unix_lines(std::string_view text);

}  // namespace tovra::testing
