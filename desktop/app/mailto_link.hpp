#pragma once
// A mailto: address (RFC 6068) as another program hands it to us, read into
// what a new message needs: recipients, subject and body.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace tovra::desktop {

struct MailtoLink {
  std::vector<std::string> to, cc, bcc;  // one address each, as written
  std::string subject;
  std::string body;  // line breaks as "\n"
};

// The scheme is matched in any letter case. The part before "?" and every to,
// cc and bcc field are lists split at ","; names of fields count in any case,
// the first subject and the first body win, other fields are left out (a link
// cannot set headers we would not show). "%XX" escapes are decoded after the
// split, "+" stays a plus sign (it is common in addresses), the result must be
// UTF-8 and an address may hold no control character. A subject's line breaks
// become blanks; anything after "#" is not part of the link.
Result<MailtoLink> parse_mailto(std::string_view url);

// True when the text starts with "mailto:" in any letter case.
bool is_mailto(std::string_view text);

}  // namespace tovra::desktop
