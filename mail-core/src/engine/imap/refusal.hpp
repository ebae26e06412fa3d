#pragma once
// What a refused command's error text says in the server's own terms. The
// session words a tagged NO as "[CODE argument] text" and a BYE before the
// reply as "the server ended the session: [CODE …] text"; these read the
// response code back from either.

#include <optional>
#include <string_view>

#include "net/stream/response_code.hpp"

namespace tovra::imap {

net::CodedText split_refusal(std::string_view error);

// Codes (RFC 5530) that name the server's state rather than the credentials:
// the mailbox held by another session (INUSE), a connection limit reached
// (LIMIT) or a part of the server down for now (UNAVAILABLE).
std::optional<net::ServerState> server_state_code(std::string_view code);

}  // namespace tovra::imap
