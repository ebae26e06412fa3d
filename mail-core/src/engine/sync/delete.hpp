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
#include "engine/state/shown_uids.hpp"
#include "store/records.hpp"

namespace tovra {

// The account's Trash folder from the remembered folder roles, else from a
// fresh folder list. A failed listing is an error: a delete must not become
// permanent because the lookup failed.
Result<std::optional<std::string>> lookup_trash_folder(AppState& state, const Account& account);

// A POP3 account: only the cached rows go (no server contact, no log line).
// An IMAP account: Trash lookup, the pooled delete compared as every action
// by UID is (run_on_shown), then the cached rows, the marks this program
// leaves (left_marked) and "Deleted {n} message(s) from {folder} ({account})".
// With a Trash folder that is not the folder (ASCII case ignored) the
// messages move there; otherwise they are marked \Deleted ("could not
// delete: {}") and taken out with expunge_marked, which never removes a
// message another program marked: they may stay marked (hidden here), which
// the result says. A removal command that fails gives "could not finish
// deleting: {}".
Result<Removal> delete_on_server(AppState& state, const Account& account, const ShownUids& shown);

}  // namespace tovra
