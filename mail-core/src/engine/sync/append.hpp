#pragma once
// Filing a message into a folder: a sent copy (read) or a draft.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/imap/connect.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// APPEND of the raw bytes with the flags and no internal date; the folder is
// not selected. Failure: "could not save to {folder}: {}".
Status append_message(imap::PooledSession& session, const std::string& folder, std::string_view raw,
                      const std::vector<std::string>& flags);

// With \Seen.
Status pool_append_sent_copy(AppState& state, const Account& account, std::string_view secret,
                             const std::string& folder, std::string_view raw);
// The same, unless the folder holds a message with message_id (without
// angle brackets) already: a copy a program filed before it ended, before it
// could say so. Without a message id the copy is appended.
Status pool_append_sent_copy_once(AppState& state, const Account& account, std::string_view secret,
                                  const std::string& folder, std::string_view raw, std::string_view message_id);
// With \Draft and \Seen.
Status pool_append_draft(AppState& state, const Account& account, std::string_view secret, const std::string& folder,
                         std::string_view raw);

// The common steps (refusals, login secret, blocking pool) around the pool
// tasks above, for callers that have no secret at hand.
Status append_sent_copy(AppState& state, const Account& account, const std::string& folder, std::string_view raw);
Status append_sent_copy_once(AppState& state, const Account& account, const std::string& folder, std::string_view raw,
                             std::string_view message_id);
Status append_draft(AppState& state, const Account& account, const std::string& folder, std::string_view raw);

// Files a draft in the account's Drafts folder. The folder comes first, by its
// role, from memory or by listing the folders; a paused account is not asked
// and a POP3 account has none, so either may get "this account has no Drafts
// folder"; a listing that fails is its own failure. Then append_draft, with
// the paused and POP3 refusals before any sign-in.
Status save_to_drafts(AppState& state, const Account& account, std::string_view raw);

}  // namespace tovra
