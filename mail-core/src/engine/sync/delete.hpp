#pragma once
// Deleting messages: a move to the account's Trash folder, or, inside Trash
// or without one, removal for good.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/imap/connect.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// With a Trash path that is not the folder (ASCII case ignored): move_uids to
// it. Otherwise the messages are marked \Deleted ("could not delete: {}") and
// removed with UID EXPUNGE of just those UIDs. A server that refuses UID
// EXPUNGE fails the delete ("could not finish deleting: {}"): a plain EXPUNGE
// would also destroy every other message of the folder marked \Deleted.
Status delete_uids(imap::PooledSession& session, const std::string& folder, const std::vector<std::uint32_t>& uids,
                   const std::optional<std::string>& trash);

Status pool_delete(AppState& state, const Account& account, std::string_view secret, const std::string& folder,
                   const std::vector<std::uint32_t>& uids, const std::optional<std::string>& trash);

// The account's Trash folder from the remembered folder roles, else from a
// fresh folder list. A failed listing is an error: a delete must not become
// permanent because the lookup failed.
Result<std::optional<std::string>> lookup_trash_folder(AppState& state, const Account& account);

// A POP3 account: only the cached rows go (no server contact, no log line).
// An IMAP account: Trash lookup, the pooled delete, then the cached rows and
// "Deleted {n} message(s) from {folder} ({account})".
Status delete_on_server(AppState& state, const Account& account, const std::string& folder,
                        const std::vector<std::uint32_t>& uids);

}  // namespace tovra
