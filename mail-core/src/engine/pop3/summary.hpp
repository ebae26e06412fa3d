#pragma once
// The summary of a downloaded POP3 message, as the message list shows it.

#include <string_view>

#include "message/envelope.hpp"

namespace tovra {

// The header-derived fields and the preview, read the way an opened message
// is rendered (no inline images, remote images off, readable colours on).
// Flags are all false except has_attachments; account_id, folder, uid and
// size are the caller's to set.
Envelope summarize_pop3_message(std::string_view raw);

}  // namespace tovra
