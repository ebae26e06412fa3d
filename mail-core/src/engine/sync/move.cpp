/*
 * Moves messages between two folders on the server, then brings local state into line.
 * move_on_server loads this program's marks for the source folder and runs detail::move_uids on a
 * pooled session. Only when that succeeds does it save the marks, drop the cached rows and write
 * the log line. move_uids tries MOVE first and otherwise gets the same effect from COPY, a
 * \Deleted mark and an expunge.
 */
#include "engine/sync/move.hpp"

#include "engine/cache/envelopes.hpp"
#include "engine/state/cache_write.hpp"
#include "engine/imap/mailbox_name.hpp"
#include "engine/imap/pool.hpp"
#include "engine/sync/folder_window.hpp"
#include "engine/sync/listed_folder.hpp"
#include "engine/sync/server_task.hpp"
#include "engine/sync/uid_set.hpp"
#include "store/log.hpp"

namespace tovra {

Result<Removal> detail::move_uids(imap::PooledSession& session, const std::string& folder,
                          const std::vector<std::uint32_t>& uids, const std::string& destination, LeftMarks& ours) {
  if (uids.empty()) return Removal::removed;
  // UIDs mean something only within the selected folder, so the source must be selected before any
  // command that uses the set.
  Result<FolderCounts> selected = select_folder(session, folder);
  if (!selected) return std::move(selected).take_error();
  std::string set = format_uid_set(uids);
  Status moved = session.session.uid_move(set, destination);
  if (moved) return Removal::removed;
  // A missing destination ends the work here, since COPY would need the same folder.
  if (names_a_missing_folder(moved.error())) return fail(FailureKind::not_found, folder_not_found("could not move to", destination));
  // Only a MOVE the server refused falls back to COPY: a lost connection
  // says nothing of whether the move was made.
  if (!session.session.usable()) return fail_again(moved, folder_failure("could not move to", destination, moved.error()));
  // The originals are marked only once the copy has succeeded, so a refused COPY returns with none
  // of them marked \Deleted.
  if (Status copied = session.session.uid_copy(set, destination); !copied) {
    if (names_a_missing_folder(copied.error())) return fail(FailureKind::not_found, folder_not_found("could not move to", destination));
    return fail_again(copied, folder_failure("could not copy to", destination, copied.error()));
  }
  Result<std::vector<std::string>> mark = prepare_own_mark(session, folder);
  if (!mark) return fail_again(mark, "could not tidy up after the move: " + mark.error());
  // The + adds the mark to the flags the messages already have instead of replacing them.
  if (Status marked = session.session.uid_store(set, "+FLAGS.SILENT", *mark); !marked) {
    return fail_again(marked, "could not tidy up after the move: " + marked.error());
  }
  // The copies are made: a removal that fails leaves the originals marked,
  // which this program no longer shows, so the move stands.
  Result<Removal> removed = expunge_marked(session, folder, uids, ours);
  return removed ? *removed : Removal::left_marked;
}

void forget_cached_messages(AppState& state, const Account& account, const ShownUids& shown) {
  if (shown.uids.empty()) return;
  log_unkept(state.config_dir, "the removal of moved messages", write_cache(state.cache, [&](CacheConnection& conn) -> Status {
               if (!cache_holds_shown(conn, shown.mailbox)) return {};
               return delete_cached_message(conn, account.id, shown.mailbox.folder, shown.uids);
             }));
}

Result<Removal> move_on_server(AppState& state, const Account& account, const ShownUids& shown,
                               const std::string& destination) {
  const std::string& folder = shown.mailbox.folder;
  const std::vector<std::uint32_t>& uids = shown.uids;
  const LeftMarks before = load_own_marks(state, account, folder);
  // `ours` is the working copy handed down by reference to expunge_marked, while `before` stays as
  // loaded, because save_own_marks takes both.
  LeftMarks ours = before;
  // The lambdas borrow locals by reference, which holds because run_server_task waits for the pool
  // task.
  Result<Removal> moved = run_server_task<Removal>(state, account, [&](const std::string& secret) {
    return run_on_shown(state, account, secret, shown.mailbox, [&](imap::PooledSession& session) {
      return detail::move_uids(session, folder, uids, destination, ours);
    });
  });
  // Removal::left_marked is a success too, so the cached rows also go when the originals are still
  // on the server.
  if (!moved) return moved;
  save_own_marks(state, account, folder, before, ours);
  forget_cached_messages(state, account, shown);
  append_log(state.config_dir, "Moved " + std::to_string(uids.size()) + " message(s) to " +
                                   imap::mailbox_display_name(destination) + " (" + account.name + ")");
  return moved;
}

}  // namespace tovra
