#pragma once
// Building IMAP command lines. Every argument that comes from outside (a
// mailbox name, a user name, a password, search criteria) goes through here:
// strings are quoted or sent as literals, and anything that could end the
// command early or start a new one (CR, LF, NUL) is refused, so no value can
// add a command of its own.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace tovra::imap {

// One command to send: text pieces, each but the last followed by a literal
// whose bytes go after the server's "+" continuation.
struct CommandText {
  std::vector<std::string> pieces{std::string()};
  std::vector<std::string> literals;
};

// Whether the command only reads (CAPABILITY, LOGIN, SELECT, FETCH,
// SEARCH, STATUS, LIST, NOOP, …): sent twice it changes nothing the first
// did not. Every other command (STORE, COPY, MOVE, APPEND, EXPUNGE, CREATE,
// …) may change the mailboxes, and one unknown here counts as such.
bool only_reads(const CommandText& command);

class CommandBuilder {
 public:
  explicit CommandBuilder(std::string_view name);

  // Text written as it is, after a space: command words and item lists made
  // by this program.
  CommandBuilder& raw(std::string_view text);
  // An IMAP string: quoted when it is printable ASCII, a literal when it
  // holds other bytes; CR, LF and NUL make the command fail. `what` names
  // the argument in that failure ("mailbox name", "user name", …).
  CommandBuilder& string(std::string_view value, std::string_view what);
  // A message-number or UID set: digits, ':', ',' and '*' only.
  CommandBuilder& set(std::string_view value);
  // Text that the caller composed (search criteria) and that must stay on one
  // line: refused when it holds CR, LF or NUL.
  CommandBuilder& line_text(std::string_view value, std::string_view what);
  // A parenthesised flag list; each flag must be a flag atom such as \Seen.
  CommandBuilder& flags(const std::vector<std::string>& flags);
  // A literal of any bytes (the message of APPEND).
  CommandBuilder& literal(std::string_view bytes);

  // The command, or the first refusal met while building it.
  Result<CommandText> build();

 private:
  CommandText text_;
  std::string error_;
  void append(std::string_view text);
};

// The quoted form "…" of printable ASCII, with \ and " escaped.
std::string quote(std::string_view value);

}  // namespace tovra::imap
