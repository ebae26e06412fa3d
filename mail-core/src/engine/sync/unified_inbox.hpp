#pragma once
// Several accounts' messages in one list: the unified inbox, and the order in
// which merged rows are shown.

#include <cstdint>
#include <vector>

#include "common/result.hpp"
#include "engine/state/app_state.hpp"
#include "message/envelope.hpp"

namespace tovra {

// Newest first by date, rows of equal date in the order they were gathered;
// at most limit rows.
void newest_first(std::vector<Envelope>& rows, std::uint32_t limit);

// The Inbox page (load_folder_messages) of every account that is in the
// unified inbox and not paused, one account after another, merged by
// newest_first. An account without an Inbox role is read from "INBOX"; one
// whose folders cannot be listed has failed.
// One failing account does not hide the others' mail: only when no account
// gave a row are the failures the answer, "{name}: {error}" joined by "; ".
// An accounts.json that cannot be read is its own sentence.
Result<std::vector<Envelope>> unified_inbox(AppState& state, std::uint32_t limit, bool refresh);

}  // namespace tovra
