/*
 * Strips the session's own wording from a refused command's error text and maps three response
 * codes to server states.
 */
#include "engine/imap/refusal.hpp"

namespace tovra::imap {

net::CodedText split_refusal(std::string_view error) {
  constexpr std::string_view kEnded = "the server ended the session: ";
  if (error.starts_with(kEnded)) error.remove_prefix(kEnded.size());
  return net::split_response_code(error);
}

std::optional<net::ServerState> server_state_code(std::string_view code) {
  if (code == "INUSE") return net::ServerState::in_use;
  if (code == "LIMIT") return net::ServerState::too_many_connections;
  if (code == "UNAVAILABLE") return net::ServerState::temporary_failure;
  // Matching is exact, so "inuse" or any other code ends here.
  return std::nullopt;
}

}  // namespace tovra::imap
