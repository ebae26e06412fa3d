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
#include "engine/sync/expunge_marked.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// With a Trash path that is not the folder (ASCII case ignored): move_uids to
// it. Otherwise the messages are marked \Deleted ("could not delete: {}")
// and taken out with expunge_marked, which never removes a message another
// program marked: they may stay marked (hidden here), which the result says.
// A removal command that fails gives "could not finish deleting: {}".
// `ours`: the folder's marks of this program, as expunge_marked takes them.
Result<Removal> delete_uids(imap::PooledSession& session, const std::string& folder,
                            const std::vector<std::uint32_t>& uids, const std::optional<std::string>& trash,
                            LeftMarks& ours);

Result<Removal> pool_delete(AppState& state, const Account& account, std::string_view secret,
                            const std::string& folder, const std::vector<std::uint32_t>& uids,
                            const std::optional<std::string>& trash, LeftMarks& ours);

// The account's Trash folder from the remembered folder roles, else from a
// fresh folder list. A failed listing is an error: a delete must not become
// permanent because the lookup failed.
Result<std::optional<std::string>> lookup_trash_folder(AppState& state, const Account& account);

// A POP3 account: only the cached rows go (no server contact, no log line).
// An IMAP account: Trash lookup, the pooled delete, then the cached rows, the
// marks this program leaves (left_marked) and
// "Deleted {n} message(s) from {folder} ({account})". The result says
// whether the messages are gone or stay marked.
Result<Removal> delete_on_server(AppState& state, const Account& account, const std::string& folder,
                                 const std::vector<std::uint32_t>& uids);

}  // namespace tovra
