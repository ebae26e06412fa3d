#pragma once
// A mail server's bracketed response code and how its word that it cannot
// serve us is said. POP3 (RFC 2449, 3206) and IMAP (RFC 5530) name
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

// A state of the server its response code names.
enum class ServerState {
  in_use,                // another session holds the mailbox
  too_many_connections,  // a connection or login limit
  temporary_failure,     // a part of the server is down for now
  login_delay,           // the account signed in too recently to sign in again
  permanent_failure,     // a fault of the server that trying again will not mend
};

// What the server's state is, named by the host: "{host} says the mailbox is
// in use by another session, try again shortly", "{host} says there are too
// many connections, try again shortly", "{host} is having a temporary
// problem, try again shortly", "{host} says this account signed in too
// recently, try again later" (each a busy server), or "{host} has a problem on
// the server that trying again will not mend; its administrator has to fix
// it". The last three add the server's own words ("; it says: …") when it
// gave some: they are said as the server's, never read for a kind.
Error server_state(std::string_view host, ServerState state, std::string_view server_words);

}  // namespace tovra::net
