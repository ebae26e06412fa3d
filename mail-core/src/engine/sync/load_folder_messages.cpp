/*
 * Serves a page of a folder's messages from the cache or by synchronising. Both entry points read
 * through listed_rows, which stamps each row with the UIDVALIDITY it is stored under;
 * load_folder_messages alone goes on to sync_folder.
 */
#include "engine/sync/load_folder_messages.hpp"

#include "engine/cache/envelopes.hpp"
#include "engine/cache/folder_state.hpp"
#include "engine/sync/sync_folder.hpp"

namespace tovra {
namespace {

// The rows with the UIDVALIDITY they are stored under, read under one hold
// of the lock: a refresh writes both in one transaction.
Result<std::vector<Envelope>> listed_rows(CacheConnection& conn, const std::string& account_id,
                                          const std::string& folder, std::uint32_t limit) {
  Result<std::vector<Envelope>> page = cached_envelopes(conn, account_id, folder, limit);
  if (!page || page->empty()) return page;
  Result<std::optional<FolderState>> stored = load_folder_state(conn, account_id, folder);
  if (!stored) return std::move(stored).take_error();
  // With no stored folder state the rows get 0, the value for no known UIDVALIDITY.
  for (Envelope& row : *page) row.listed_validity = *stored ? (*stored)->uid_validity : 0;
  return page;
}

}  // namespace

Result<std::vector<Envelope>> load_folder_messages(AppState& state, const Account& account, const std::string& folder,
                                                   std::uint32_t limit, bool refresh) {
  if (!refresh) {
    // The lock's scope ends with this block, so it is not held during sync_folder. An empty page
    // or a failed lock falls through to there, while a failed read is returned.
    if (auto cache = state.cache.read()) {
      Result<std::vector<Envelope>> page = listed_rows(**cache, account.id, folder, limit);
      if (!page || !page->empty()) return page;
    }
  }
  return sync_folder(state, account, folder, limit);
}

Result<std::vector<Envelope>> cached_folder_messages(AppState& state, const Account& account,
                                                     const std::string& folder, std::uint32_t limit) {
  auto cache = state.cache.read();
  if (!cache) return std::move(cache).take_error();
  return listed_rows(**cache, account.id, folder, limit);
}

}  // namespace tovra
