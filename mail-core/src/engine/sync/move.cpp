#include "engine/sync/move.hpp"

#include "engine/cache/envelopes.hpp"
#include "engine/imap/pool.hpp"
#include "engine/sync/folder_window.hpp"
#include "engine/sync/server_task.hpp"
#include "engine/sync/uid_set.hpp"
#include "store/log.hpp"

namespace tovra {

Status move_uids(imap::PooledSession& session, const std::string& folder, const std::vector<std::uint32_t>& uids,
                 const std::string& destination) {
  if (uids.empty()) return {};
  Result<FolderCounts> selected = select_folder(session, folder);
  if (!selected) return std::move(selected).take_error();
  std::string set = format_uid_set(uids);
  if (session.session.uid_move(set, destination)) return {};
  if (Status copied = session.session.uid_copy(set, destination); !copied) {
    return fail("could not copy to " + destination + ": " + copied.error());
  }
  if (Status marked = session.session.uid_store(set, "+FLAGS.SILENT", {"\\Deleted"}); !marked) {
    return fail("could not tidy up after the move: " + marked.error());
  }
  (void)session.session.uid_expunge(set);
  return {};
}

Status pool_move(AppState& state, const Account& account, std::string_view secret, const std::string& folder,
                 const std::vector<std::uint32_t>& uids, const std::string& destination) {
  return imap::run_pooled(state, account, secret, [&](imap::PooledSession& session) {
    return move_uids(session, folder, uids, destination);
  });
}

void forget_cached_messages(AppState& state, const Account& account, const std::string& folder,
                            const std::vector<std::uint32_t>& uids) {
  if (auto cache = state.cache.lock()) (void)delete_cached_message(**cache, account.id, folder, uids);
}

Status move_on_server(AppState& state, const Account& account, const std::string& folder,
                      const std::vector<std::uint32_t>& uids, const std::string& destination) {
  Status moved = run_server_task<void>(state, account, [&](const std::string& secret) {
    return pool_move(state, account, secret, folder, uids, destination);
  });
  if (!moved) return moved;
  forget_cached_messages(state, account, folder, uids);
  append_log(state.config_dir, "Moved " + std::to_string(uids.size()) + " message(s) to " + destination + " (" +
                                   account.name + ")");
  return {};
}

}  // namespace tovra
