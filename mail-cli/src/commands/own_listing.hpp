#pragma once
// tovramail's own listings: a UID it showed names a message of the mailbox
// its listing showed, and an action by UID is carried out only there. The
// desktop's refresh of the same folder (the cache is shared) changes nothing
// of that.

#include <string>
#include <vector>

#include "common/result.hpp"
#include "engine/state/app_state.hpp"
#include "message/envelope.hpp"
#include "store/records.hpp"

namespace tovra::cli {

// Per account and folder of the rows, the folder's UIDVALIDITY they were
// listed under and the account's version the listing began under. Nothing
// is noted of an account saved since the listing began; a cache that cannot
// be written keeps what it had.
void remember_listing(AppState& state, const std::vector<Envelope>& rows);

// "the folder {name} changed since tovramail last listed it; list it again"
std::string changed_since_listed(const std::string& folder);

// The view's actions by UID in the folder compare tovramail's last listing
// of it (none when it never listed it: what the cache holds is compared
// then). A listing that cannot be read is the failure.
Status act_as_listed(AppState& state, const Account& account, const std::string& folder);

}  // namespace tovra::cli
