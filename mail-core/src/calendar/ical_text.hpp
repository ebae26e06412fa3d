#pragma once
// iCalendar TEXT values (RFC 5545 section 3.3.11) as people read them.

#include <string>
#include <string_view>

namespace tovra {

// Decodes the escapes of a TEXT value: "\\" "\;" "\," and "\n" or "\N" (a
// line break). A backslash before anything else, or at the very end, is kept
// as written, so a sloppy producer's text loses nothing.
std::string unescape_ical_text(std::string_view value);

}  // namespace tovra
