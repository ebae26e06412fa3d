#pragma once
// Turning the message-body options of send, reply, forward and draft into
// the fields of a draft: recipients, subject, bodies and attachments.

#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "common/result.hpp"
#include "message/compose/draft.hpp"

namespace tovra::cli {

// "Name <address>", "\"Name\" <address>" or a bare address. A text whose
// first ">" stands before its first "<" is taken whole as the address.
MessageContact parse_mailbox_text(std::string_view text);

// One attachment per path, each checked to exist (a folder passes; it is
// read only when the message is composed). Error: "no such file: {path}".
Result<std::vector<DraftAttachment>> collect_attachments(const std::vector<std::string>& paths);

// Replaces the recipients and the subject when the options give them, and
// always the plain body, the HTML body and the attachments. Reads standard
// input for --body-file -. On failure the draft is half changed and must be
// dropped.
Status apply_body_args(const BodyArgs& args, Draft& draft);

}  // namespace tovra::cli
