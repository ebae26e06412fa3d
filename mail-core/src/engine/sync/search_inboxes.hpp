#pragma once
// A search over several accounts at once: the Inbox of every account a
// search covers, side by side, merged as listings over several accounts are.

#include <cstdint>
#include <string>

#include "common/result.hpp"
#include "engine/state/app_state.hpp"
#include "engine/sync/unified_inbox.hpp"

namespace tovra {

// search_on_server of `criteria` in the Inbox (kept_inbox) of every account
// covered_accounts gives a search, side by side (across_accounts); each
// account's matches or problem merged by merge_accounts, at most `limit` rows.
Result<MergedRows> search_inboxes(AppState& state, const std::string& criteria, std::uint32_t limit);

}  // namespace tovra
