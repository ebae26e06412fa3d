#pragma once
// Mailbox names as IMAP servers send them: modified UTF-7, where "&" starts a
// run of UTF-16 in a base64 whose "/" is written ",", "-" ends the run and
// "&-" stands for "&" itself. The server's form is the one every command uses;
// the decoded form is only for people to read.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra::imap {

// The UTF-8 text of a modified UTF-7 name. Refused: a byte outside printable
// ASCII, a run that is not ended, a symbol outside the alphabet, a run of no
// whole UTF-16 unit or with stray bits, a lone surrogate, and a run holding
// printable ASCII (which the form always writes as itself).
Result<std::string> decode_mailbox_name(std::string_view name);

// The modified UTF-7 form of UTF-8 text; bytes that are not UTF-8 are read as
// U+FFFD.
std::string encode_mailbox_name(std::string_view text);

// The decoded name, or the name as it came when it does not decode: a server
// that sends UTF-8 names is shown as it sent them.
std::string mailbox_display_name(std::string_view name);

}  // namespace tovra::imap
