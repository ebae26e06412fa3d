/*
 * Records a message's recipients twice, first as rows in the cache and then in the address book,
 * with the same time for all. The two stores are independent: a failure in the first is logged and
 * the second is still written.
 */
#include "engine/passes/correspondents.hpp"

#include <vector>

#include "engine/cache/contacts.hpp"
#include "engine/state/cache_write.hpp"
#include "store/contacts.hpp"

namespace tovra {

void record_correspondents(AppState& state, std::string_view account_id, const Draft& draft, std::int64_t now) {
  // Pointers into the draft, which outlives both loops; their order sets the order of recording.
  const std::vector<const std::vector<MessageContact>*> lists = {&draft.to, &draft.cc, &draft.bcc};
  log_unkept(state.config_dir, "the recipients as suggestions", write_cache(state.cache, [&](CacheConnection& conn) {
               for (const auto* list : lists) {
                 for (const MessageContact& contact : *list) {
                   Status seen = record_contact_seen(conn, account_id, contact.name, contact.address, now);
                   // The first failure ends the cache part, leaving later recipients unrecorded
                   // there.
                   if (!seen) return seen;
                 }
               }
               return Status{};
             }));
  std::vector<Correspondent> recipients;
  for (const auto* list : lists) {
    for (const MessageContact& contact : *list) recipients.push_back(Correspondent{contact.name, contact.address, now});
  }
  (void)note_correspondents(state.config_dir, resolve_contacts_path(state.config_dir), recipients);
}

}  // namespace tovra
