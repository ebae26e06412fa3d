#pragma once
// The scheme of an address as a browser reads it, and the schemes a received
// message may link to.

#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// Lower-case scheme of an absolute address; nothing for a relative one. Read
// the way the URL standard reads it: surrounding control characters and
// blanks ignored, tabs and line breaks inside removed, any letter case.
std::optional<std::string> url_scheme(std::string_view address);

// One of the 27 schemes kept in links and image sources.
bool is_allowed_url_scheme(std::string_view scheme);

// Relative addresses, and absolute ones whose scheme is allowed.
bool passes_scheme_check(std::string_view address);

}  // namespace tovra
