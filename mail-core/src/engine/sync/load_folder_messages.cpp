#include "engine/sync/load_folder_messages.hpp"

#include "engine/cache/envelopes.hpp"
#include "engine/sync/sync_folder.hpp"

namespace tovra {

Result<std::vector<Envelope>> load_folder_messages(AppState& state, const Account& account, const std::string& folder,
                                                   std::uint32_t limit, bool refresh) {
  if (!refresh) {
    if (auto cache = state.cache.read()) {
      Result<std::vector<Envelope>> page = cached_envelopes(**cache, account.id, folder, limit);
      if (!page || !page->empty()) return page;
    }
  }
  return sync_folder(state, account, folder, limit);
}

Result<std::vector<Envelope>> cached_folder_messages(AppState& state, const Account& account,
                                                     const std::string& folder, std::uint32_t limit) {
  auto cache = state.cache.read();
  if (!cache) return std::move(cache).take_error();
  return cached_envelopes(**cache, account.id, folder, limit);
}

}  // namespace tovra
