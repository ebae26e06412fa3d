/*
 * Adds or removes one flag on the server for a set of messages. The outer function supplies the
 * secret and a session checked against the shown mailbox; the inner one selects the folder and
 * sends the store.
 */
#include "engine/sync/flags.hpp"

#include "engine/imap/pool.hpp"
#include "engine/sync/folder_window.hpp"
#include "engine/sync/listed_folder.hpp"
#include "engine/sync/server_task.hpp"
#include "engine/sync/uid_set.hpp"

namespace tovra {

Status detail::store_uid_flags(imap::PooledSession& session, const std::string& folder,
                               const std::vector<std::uint32_t>& uids, const std::string& flag, bool add) {
  if (uids.empty()) return {};
  Result<FolderCounts> selected = select_folder(session, folder);
  if (!selected) return std::move(selected).take_error();
  // Plus adds the flag and minus removes it, leaving a message's other flags alone; SILENT asks
  // the server not to send the new flags back.
  Status stored = session.session.uid_store(format_uid_set(uids), add ? "+FLAGS.SILENT" : "-FLAGS.SILENT", {flag});
  if (!stored) return fail_again(stored, "could not update the message: " + stored.error());
  return {};
}

Status store_flags_on_server(AppState& state, const Account& account, const ShownUids& shown, const std::string& flag,
                             bool add) {
  // Must come before the server task, which would otherwise run IMAP commands for a POP3 account.
  if (account.incoming.kind == IncomingKind::pop3) return {};
  return run_server_task<void>(state, account, [&](const std::string& secret) {
    return run_on_shown(state, account, secret, shown.mailbox, [&](imap::PooledSession& session) {
      return detail::store_uid_flags(session, shown.mailbox.folder, shown.uids, flag, add);
    });
  });
}

}  // namespace tovra
