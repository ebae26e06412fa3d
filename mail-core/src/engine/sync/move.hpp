#pragma once
// Moving messages to another folder on the server.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/imap/connect.hpp"
#include "engine/sync/expunge_marked.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/shown_uids.hpp"
#include "store/records.hpp"

namespace tovra {

// The shown messages to `destination`, compared as every action by UID is
// (run_on_shown). On success the moved messages' cached rows of the source
// folder go, the marks this program leaves there are kept (left_marked), and
// "Moved {n} message(s) to {dest} ({account})" is logged. The result says
// whether the originals were removed or stay marked in the source folder.
Result<Removal> move_on_server(AppState& state, const Account& account, const ShownUids& shown,
                               const std::string& destination);

// Removes the shown UIDs' cached rows while the cache holds the shown
// mailbox (rows of a folder listed again since are other messages); a
// broken lock or a failing statement is ignored (the next synchronisation
// tidies up).
void forget_cached_messages(AppState& state, const Account& account, const ShownUids& shown);

namespace detail {

// UID MOVE; when the server refuses it (or has no MOVE), UID COPY ("could not
// copy to {dest}: {}"), the originals marked \Deleted ("could not tidy up
// after the move: {}") and expunge_marked of just those UIDs; when that
// cannot remove them they stay marked (hidden here), and the move is done all
// the same. A destination the server does not have gives "could not move to
// {dest}: not found on the server". Nothing for an empty list. `ours`: the
// source folder's marks of this program, as expunge_marked takes them.
// Inside an action already compared.
Result<Removal> move_uids(imap::PooledSession& session, const std::string& folder,
                          const std::vector<std::uint32_t>& uids, const std::string& destination, LeftMarks& ours);

}  // namespace detail

}  // namespace tovra
