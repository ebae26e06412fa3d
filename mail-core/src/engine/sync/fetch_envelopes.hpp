#pragma once
// The header summaries of a list of UIDs of one folder, newest first.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "message/envelope.hpp"
#include "engine/imap/connect.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// Selects the folder and fetches the summaries of uids (nothing is sent for
// an empty list). Replies without a UID are skipped; the result is sorted by
// date, newest first, equal dates in reply order. Failure of the fetch:
// "could not read {folder}: {error}".
Result<std::vector<Envelope>> fetch_envelopes(imap::PooledSession& session, const std::string& account_id,
                                              const std::string& folder,
                                              const std::vector<std::uint32_t>& uids);

namespace detail {

// The pool task running fetch_envelopes, for a synchronisation's own UIDs
// (never a user's action: those are checked as shown, run_on_shown).
Result<std::vector<Envelope>> pool_fetch_envelopes(AppState& state, const Account& account, std::string_view secret,
                                                   const std::string& folder, const std::vector<std::uint32_t>& uids);

}  // namespace detail

}  // namespace tovra
