#pragma once
// A mail server's bracketed response code and how its word that it cannot
// serve us just now is said. POP3 (RFC 2449, 3206) and IMAP (RFC 5530) name
// such states with a code; they say nothing of the password, so they are
// never told as a refused sign-in, and the sentence names the server, not the
// account (the callers that gather several accounts' sentences name it).

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra::net {

// A reply text split at its leading code: "[IN-USE] Mailbox locked" gives
// "IN-USE" and "Mailbox locked", "[LIMIT 3] Too many" gives "LIMIT" (upper
// case, its argument dropped) and "Too many"; a text without one gives no
// code and the text whole.
struct CodedText {
  std::string code;
  std::string text;
  bool operator==(const CodedText&) const = default;
};
CodedText split_response_code(std::string_view reply);

enum class BusyServer {
  in_use,                // another session holds the mailbox
  too_many_connections,  // a connection or login limit, or a passing fault
};

// "{host} says the mailbox is in use by another session, try again shortly",
// or "{host} says there are too many connections, try again shortly". The
// server's own text is left out: it may hold words (a "login", a "password")
// that would make the sentence read as a refused sign-in.
Error busy_server(std::string_view host, BusyServer why);

}  // namespace tovra::net
