/*
 * Reads the bracketed code at the front of a server's reply, and words the error for a known
 * server state. The two functions are independent of each other.
 */
#include "net/stream/response_code.hpp"

#include "common/text.hpp"

namespace tovra::net {

CodedText split_response_code(std::string_view reply) {
  const std::string_view text = trim(reply);
  const std::size_t close = text.find(']');
  // Without a leading "[" and a "]" somewhere after it, the whole trimmed reply is text and the
  // code stays empty.
  if (!text.starts_with('[') || close == std::string_view::npos) return CodedText{{}, std::string(text)};
  const std::string_view inside = text.substr(1, close - 1);
  // Only the first word in the brackets is kept: "[in-use now] Locked" gives the code "IN-USE" and
  // the text "Locked".
  std::string code(inside.substr(0, inside.find(' ')));
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return CodedText{std::move(code), std::string(trim(text.substr(close + 1)))};
}

Error server_state(std::string_view host, ServerState state, std::string_view server_words) {
  const std::string name(host);
  const std::string said = server_words.empty() ? "" : "; it says: " + std::string(server_words);
  switch (state) {
    case ServerState::in_use:
      return fail(FailureKind::busy, name + " says the mailbox is in use by another session, try again shortly");
    case ServerState::too_many_connections:
      return fail(FailureKind::busy, name + " says there are too many connections, try again shortly");
    case ServerState::temporary_failure:
      return fail(FailureKind::busy, name + " is having a temporary problem, try again shortly" + said);
    case ServerState::login_delay:
      return fail(FailureKind::busy, name + " says this account signed in too recently, try again later" + said);
    case ServerState::permanent_failure:
      // Leaves the switch for the failure below, which is made without the busy kind that the
      // temporary states carry.
      break;
  }
  return fail(name + " has a problem on the server that trying again will not mend; its administrator has to fix it" +
              said);
}

}  // namespace tovra::net
