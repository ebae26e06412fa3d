#pragma once
// What an outgoing message loses before it leaves, whichever way it is sent
// (SMTP or a Graph send).

#include <string>
#include <string_view>

namespace tovra {

// The message without its Bcc header fields (with their folded lines): the
// blind recipients travel in the envelope only, so no recipient sees them.
// Everything else, the body included, is unchanged.
std::string strip_bcc_header(std::string_view message);

}  // namespace tovra
