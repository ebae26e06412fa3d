#pragma once
// Setting and clearing a flag (\Seen, \Flagged) of messages on the server.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/imap/connect.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// UID STORE {set} +FLAGS.SILENT / -FLAGS.SILENT ({flag}) after selecting the
// folder; nothing for an empty list. Failure: "could not update the message: {}".
Status store_uid_flags(imap::PooledSession& session, const std::string& folder,
                       const std::vector<std::uint32_t>& uids, const std::string& flag, bool add);

Status pool_store_flags(AppState& state, const Account& account, std::string_view secret, const std::string& folder,
                        const std::vector<std::uint32_t>& uids, const std::string& flag, bool add);

// A POP3 account succeeds at once (its flags live only in the cache). The
// cache is not touched: callers keep it in step with update_cached_flags.
Status store_flags_on_server(AppState& state, const Account& account, const std::string& folder,
                             const std::vector<std::uint32_t>& uids, const std::string& flag, bool add);

}  // namespace tovra
