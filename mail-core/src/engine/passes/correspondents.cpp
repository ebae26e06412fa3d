#include "engine/passes/correspondents.hpp"

#include <vector>

#include "engine/cache/contacts.hpp"
#include "store/contacts.hpp"

namespace tovra {

void record_correspondents(AppState& state, std::string_view account_id, const Draft& draft, std::int64_t now) {
  const std::vector<const std::vector<MessageContact>*> lists = {&draft.to, &draft.cc, &draft.bcc};
  if (auto cache = state.cache.lock(); cache) {
    for (const auto* list : lists) {
      for (const MessageContact& contact : *list) {
        (void)record_contact_seen(**cache, account_id, contact.name, contact.address, now);
      }
    }
  }
  std::vector<Correspondent> recipients;
  for (const auto* list : lists) {
    for (const MessageContact& contact : *list) recipients.push_back(Correspondent{contact.name, contact.address, now});
  }
  (void)note_correspondents(state.config_dir, resolve_contacts_path(state.config_dir), recipients);
}

}  // namespace tovra
