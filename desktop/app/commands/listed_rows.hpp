#pragma once
// Rows as the page holds them: each with the mailbox its UID was listed
// from, `uid_validity` (the folder's UIDVALIDITY it was listed under, 0 when
// the server gave none) and `account_version` (the account's version the
// listing began under). Every action by UID sends both back.

#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "engine/state/app_state.hpp"
#include "message/envelope.hpp"

namespace tovra::desktop {

// The rows' JSON as lists show them (message/render/shown_envelope.hpp),
// with both added; "could not read the accounts' versions"
// when the listing's view holds none.
Result<json::Value> rows_for_page(const AppState& state, const std::vector<Envelope>& rows);

}  // namespace tovra::desktop
