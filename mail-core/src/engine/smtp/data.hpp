#pragma once
// The message bytes of an SMTP delivery, as pure functions.

#include <string>
#include <string_view>

namespace tovra::smtp {

// What follows DATA: every line ending as CR LF (a lone CR or LF becomes CR
// LF, so no server can read a line end we did not mean, and no bare "." line
// can end the message early), a dot added before every line that starts
// with one, a CR LF after the last line, and the final ".\r\n".
std::string dot_stuff(std::string_view message);

// True when a byte is above 127 (the server must offer 8BITMIME).
bool has_8bit(std::string_view bytes);

}  // namespace tovra::smtp
