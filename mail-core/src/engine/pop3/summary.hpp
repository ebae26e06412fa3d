#pragma once
// The summary of a downloaded POP3 message, as the message list shows it.

#include <string_view>

#include "message/envelope.hpp"
#include "store/ended_reading.hpp"

namespace tovra {

// The header-derived fields and the preview, read the way an opened message
// is rendered (no inline images, remote images off, readable colours on).
// Flags are all false except has_attachments; account_id, folder, uid and
// size are the caller's to set. A message that once ended the program while
// it was read (`key`: its account and UIDL) is not read: its row says so.
Envelope summarize_pop3_message(const MessageKey& key, std::string_view raw);

}  // namespace tovra
