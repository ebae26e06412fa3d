/*
 * Turns outbox entries and attachment details into JSON arrays, one object for each record, in the
 * order given.
 */
#include "json_builders.hpp"

namespace tovra::cli {

JsonValue outbox_entries_to_json(const std::vector<Queued>& entries) {
  // Created as an array explicitly, so that no entries give [] and not null.
  JsonValue list = JsonValue::array();
  for (const auto& entry : entries) {
    list.push_back(JsonValue{{"account", entry.account_name},
                             {"attempts", entry.attempts},
                             {"automatic", entry.automatic},
                             {"id", entry.id},
                             {"last_error", entry.last_error},
                             {"queued_at", entry.queued_at},
                             {"stalled", entry.stalled},
                             {"subject", entry.subject},
                             {"to", entry.to}});
  }
  return list;
}

// Adds the list to an object the caller already has instead of returning it.
void attachments_to_json(JsonValue& object, const std::vector<AttachmentInfo>& attachments) {
  JsonValue list = JsonValue::array();
  for (const auto& attachment : attachments) {
    list.push_back(JsonValue{{"content_id", attachment.content_id},
                             {"index", attachment.index},
                             {"inline", attachment.is_inline},
                             {"mime", attachment.mime},
                             {"name", attachment.name},
                             {"size", attachment.size}});
  }
  // Replaces whatever stood under this key, and sets it to [] when there are no attachments. The
  // target must be a JSON object or null, since indexing another kind by a key throws.
  object["attachments"] = std::move(list);
}

}  // namespace tovra::cli
