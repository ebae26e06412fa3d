#pragma once
// tovramail's own listings: a UID it showed names a message of the mailbox
// its listing showed, and an action by UID is carried out only there. The
// desktop's refresh of the same folder (the cache is shared) changes nothing
// of that.

#include <string>
#include <vector>

#include "common/result.hpp"
#include "engine/cache/cli_listings.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/shown_uids.hpp"
#include "message/envelope.hpp"
#include "store/records.hpp"

namespace tovra::cli {

// A listing remember_listing could not write at once, where none was stored.
struct UnkeptListing {
  std::string account_id;
  std::string folder;
  CliListing listing;
};

// Per account and folder of the rows (of a listing or a search), the
// folder's UIDVALIDITY they were listed under and the account's version the
// listing began under. Written
// only when it differs from what is stored, and only when the cache's write
// lock is free at once: a list never waits for the other program's writer.
// Nothing is noted of an account saved since the listing began. A listing
// left unwritten where an older one is stored stays on the safe side (its
// UIDs are refused as listed under that one); where none is stored, actions
// would be checked against the shared cache alone, so those are returned.
std::vector<UnkeptListing> remember_listing(AppState& state, const std::vector<Envelope>& rows);

// Writes them once the answer is out (standard output is flushed first),
// waiting for the other program's
// writer as the cache's busy time-out allows; a failure is said in the log.
void remember_after_answer(AppState& state, const std::vector<UnkeptListing>& unkept);

// "the folder {name} changed since tovramail last listed it; list it again"
std::string changed_since_listed(const std::string& folder);

// "tovramail has not listed {folder} of {account}, so its UIDs name nothing
// shown here; list or search it first"
std::string never_listed(const Account& account, const std::string& folder);

// The mailbox tovramail's last listing or search of the folder showed (its
// UIDVALIDITY and the account's version), which its actions by UID there
// carry. A folder it never listed is refused as never_listed (not found); a
// listing that cannot be read is the failure.
Result<ShownMailbox> shown_by_listing(AppState& state, const Account& account, const std::string& folder);

}  // namespace tovra::cli
