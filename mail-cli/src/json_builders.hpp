#pragma once
// JSON forms of the records that several commands print.

#include <vector>

#include "message/render/message_view.hpp"
#include "output.hpp"
#include "store/outbox_record.hpp"

namespace tovra::cli {

// [{account, attempts, automatic, id, last_error, queued_at, stalled, subject,
// to}, …]; the account id and the next attempt time are not shown.
JsonValue outbox_entries_to_json(const std::vector<Queued>& entries);

// Adds the member "attachments": [{content_id, index, inline, mime, name,
// size}, …] in the message's order.
void attachments_to_json(JsonValue& object, const std::vector<AttachmentInfo>& attachments);

}  // namespace tovra::cli
