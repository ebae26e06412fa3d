#pragma once
// Recipient addresses that must never reach a message header or an SMTP
// command: one holding a control character (CR, LF, TAB, NUL, …) could add
// a header or a command of its own, and one longer than mail servers accept
// (or cut short for showing) is not the address it was written as.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "message/compose/draft.hpp"

namespace tovra {

// The longest address SMTP carries (RFC 5321: a path of 256 octets, its
// angle brackets included).
inline constexpr std::size_t kMaxAddressBytes = 254;

// The sentence refusing the address (already trimmed, as every sender uses
// it), or nothing when it holds no control character, is not too long and
// was not cut short for showing.
std::optional<std::string> address_problem(std::string_view address);

// Every address of To, Cc and Bcc, trimmed, checked in that order; the first
// one with a problem fails with its sentence. The sending paths
// call it before a message is composed or delivered.
Status check_recipient_addresses(const Draft& draft);

}  // namespace tovra
