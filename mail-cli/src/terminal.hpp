#pragma once
// Text mode prints mail and server texts that anyone can write. Control
// characters in them could move the cursor, rewrite the screen, set the
// window title or worse, so before such text reaches the terminal every
// control character is shown as a harmless visible character instead. JSON
// output is never changed: it escapes control characters itself.

#include <string>
#include <string_view>

namespace tovra::cli {

// C0 controls (but for line feed and tab) and DEL become their Unicode
// control pictures (ESC shows as "␛"), CR LF becomes LF, C1 controls and
// bytes that are not well-formed UTF-8 become U+FFFD. Every replaced
// character stays one character wide.
std::string terminal_safe(std::string_view text);

}  // namespace tovra::cli
