#include "engine/sync/listed_folder.hpp"

#include "engine/cache/cleared_folders.hpp"
#include "engine/cache/folder_state.hpp"
#include "engine/imap/mailbox_name.hpp"

namespace tovra {

StoredListing stored_listing(AppState& state, const Account& account, const std::string& folder) {
  StoredListing listing;
  auto cache = state.cache.lock();
  if (!cache) return listing;
  if (Result<bool> cleared = folder_cleared(**cache, account.id, folder); cleared) listing.cleared = *cleared;
  Result<std::optional<FolderState>> stored = load_folder_state(**cache, account.id, folder);
  if (stored && *stored) listing.uid_validity = (*stored)->uid_validity;
  return listing;
}

std::string folder_changed(std::string_view folder) {
  return "the folder " + imap::mailbox_display_name(folder) + " changed on the server; its list was cleared, refresh it";
}

Result<FolderCounts> select_listed_folder(imap::PooledSession& session, const std::string& folder,
                                          const StoredListing& listing, bool& changed) {
  if (listing.cleared) return fail(folder_changed(folder));
  Result<FolderCounts> selected = select_folder(session, folder);
  if (!selected) return selected;
  // A server that gives no UIDVALIDITY, or a folder never listed, leaves
  // nothing to compare.
  const std::uint32_t now = selected->uid_validity;
  if (listing.uid_validity != 0 && now != 0 && now != listing.uid_validity) {
    changed = true;
    return fail(folder_changed(folder));
  }
  return selected;
}

void drop_changed_folder(AppState& state, const Account& account, const std::string& folder) {
  auto cache = state.cache.lock();
  if (!cache) return;
  auto tx = sqlite::Transaction::begin_immediate(**cache);
  if (!tx) return;
  if (clear_folder(**cache, account.id, folder)) (void)tx->commit();
}

}  // namespace tovra
