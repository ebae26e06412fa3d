#pragma once
// Recipient addresses that must never reach a message header or an SMTP
// command: one holding a control character (CR, LF, TAB, NUL, …) could add
// a header or a command of its own.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "message/compose/draft.hpp"

namespace tovra {

// The sentence refusing the address (already trimmed, as every sender uses
// it), or nothing when it holds no control character.
std::optional<std::string> control_character_problem(std::string_view address);

// Every address of To, Cc and Bcc, trimmed, checked in that order; the first
// one with a control character fails with its sentence. The sending paths
// call it before a message is composed or delivered.
Status check_recipient_addresses(const Draft& draft);

}  // namespace tovra
