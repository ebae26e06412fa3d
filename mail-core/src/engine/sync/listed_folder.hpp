#pragma once
// A UID is acted on only in the mailbox it was listed from. Before an action
// by UID the folder's UIDVALIDITY on selecting is compared with the one its
// rows were stored under; where they differ the UIDs shown name other
// messages now, so nothing is touched, the folder's rows go and the action
// says the folder changed. A folder cleared so (or by a move of the account
// to another server) refuses every UID until it is listed again.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/result.hpp"
#include "engine/imap/pool.hpp"
#include "engine/state/app_state.hpp"
#include "engine/sync/folder_window.hpp"
#include "store/records.hpp"

namespace tovra {

// What the cache knows of the listing a folder's UIDs came from.
struct StoredListing {
  std::uint32_t uid_validity = 0;  // 0: none stored (never listed, or the server gave none)
  bool cleared = false;
};

// Read under the view's lock; nothing known when the cache cannot be read.
StoredListing stored_listing(AppState& state, const Account& account, const std::string& folder);

// "the folder {name} changed on the server; its list was cleared, refresh it"
std::string folder_changed(std::string_view folder);

// Selects the folder on the session. Fails with folder_changed when the
// listing was cleared, or when the server's UIDVALIDITY is not the stored
// one, and then sets `changed`; otherwise fails as select_folder.
Result<FolderCounts> select_listed_folder(imap::PooledSession& session, const std::string& folder,
                                          const StoredListing& listing, bool& changed);

// The folder's rows go and it is noted as cleared; a cache that cannot be
// written is left as it is.
void drop_changed_folder(AppState& state, const Account& account, const std::string& folder);

// `step` on the account's pooled session (imap::run_pooled_for) once the
// folder is selected and found to be the one its UIDs were listed from.
template <class Step>
auto run_on_listed_folder(AppState& state, const Account& account, std::string_view secret,
                          const std::string& folder, Step&& step)
    -> std::invoke_result_t<Step&, imap::PooledSession&> {
  using ResultType = std::invoke_result_t<Step&, imap::PooledSession&>;
  const StoredListing listing = stored_listing(state, account, folder);
  bool changed = false;
  ResultType done = imap::run_pooled_for(state, account, secret, [&](imap::PooledSession& session) -> ResultType {
    Result<FolderCounts> selected = select_listed_folder(session, folder, listing, changed);
    if (!selected) return std::move(selected).take_error();
    return step(session);
  });
  if (changed) drop_changed_folder(state, account, folder);
  return done;
}

}  // namespace tovra
