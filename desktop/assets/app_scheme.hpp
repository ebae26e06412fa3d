#pragma once
// Where the desktop program's own pages live. Every window loads its page from
// this scheme and host; the shell registers the scheme as secure and serves it
// from the embedded asset table, and the content-security policy names it as
// the source of images, styles and fonts.

#include <string_view>

namespace tovra::desktop {

inline constexpr std::string_view kAppScheme = "tovra";
inline constexpr std::string_view kAppOrigin = "tovra://app";

// The one global object through which the pages reach the program
// (window.__TOVRA__.core.invoke, .event.listen, …). The shell's user script
// defines it; the pages only call it.
inline constexpr std::string_view kBridgeName = "__TOVRA__";

}  // namespace tovra::desktop
