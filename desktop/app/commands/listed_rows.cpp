/*
 * Turns listed envelopes into JSON rows, then adds each row's mailbox validity and account version
 * by position.
 */
#include "commands/listed_rows.hpp"

#include "message/envelope_json.hpp"
#include "message/render/shown_envelope.hpp"

namespace tovra::desktop {

Result<json::Value> rows_for_page(const AppState& state, const std::vector<Envelope>& rows) {
  json::Value page = serialize_envelopes(listed_envelopes(rows));
  // page[i] must describe rows[i], so listed_envelopes has to keep count and order.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::optional<std::int64_t> version = state.cache.version_taken(rows[i].account_id);
    if (!version) return fail("could not read the accounts' versions");
    page[i]["uid_validity"] = rows[i].listed_validity;
    page[i]["account_version"] = *version;
  }
  return page;
}

}  // namespace tovra::desktop
