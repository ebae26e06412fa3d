#pragma once
// Setting and clearing a flag (\Seen, \Flagged) of messages on the server.

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "engine/imap/connect.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/shown_uids.hpp"
#include "store/records.hpp"

namespace tovra {

// The shown messages' flag on the server, compared as every action by UID
// is (run_on_shown). A POP3 account succeeds at once (its flags live only in
// the cache). The cache is not touched: callers keep it in step with
// update_cached_flags.
Status store_flags_on_server(AppState& state, const Account& account, const ShownUids& shown, const std::string& flag,
                             bool add);

namespace detail {

// UID STORE {set} +FLAGS.SILENT / -FLAGS.SILENT ({flag}) after selecting the
// folder, inside an action already compared; nothing for an empty list.
// Failure: "could not update the message: {}".
Status store_uid_flags(imap::PooledSession& session, const std::string& folder,
                       const std::vector<std::uint32_t>& uids, const std::string& flag, bool add);

}  // namespace detail
}  // namespace tovra
