#pragma once
// Envelope addresses: the mailbox form local-part@domain that MAIL FROM and
// RCPT TO carry (RFC 5321 section 4.1.2, with RFC 6531 UTF-8).

#include <optional>
#include <string>
#include <string_view>

namespace tovra::smtp {

// The address when text (already trimmed) is one mailbox address: a
// dot-atom or quoted local part, "@", and a domain name or an address
// literal in brackets. Nothing for anything else, and always nothing for
// text holding a control character (CR and LF included), so no address can
// add a command of its own.
std::optional<std::string> parse_mailbox_address(std::string_view text);

}  // namespace tovra::smtp
