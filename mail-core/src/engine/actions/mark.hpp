#pragma once
// Marking messages read or starred, shared by both programs: the server's
// flag first, then the cached rows, so a list never shows a state the server
// refused. Also which of a list of UIDs a folder really holds, so callers can
// report what was done rather than what was asked.

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/shown_uids.hpp"
#include "store/records.hpp"

namespace tovra {

// The UIDs shown (ascending, repeats dropped) that their folder still holds:
// on the server for an IMAP account (one UID SEARCH, after the paused and
// POP3 refusals and the sign-in secret), among the cached rows for a POP3
// account. An empty list asks nothing of the server.
Result<std::vector<std::uint32_t>> present_uids(AppState& state, const Account& account, const ShownUids& shown);

// Of `missing` (UIDs shown that the folder does not hold, ascending), those
// at or above the folder's UIDNEXT on the server: never given to any
// message, as opposed to gone from the folder. Empty for a POP3 account,
// whose UIDs are this program's own, and when the server cannot be asked or
// does not say.
std::vector<std::uint32_t> never_given_uids(AppState& state, const Account& account, const ShownUids& missing);

// Sets (`seen` true) or clears \Seen on the given messages. IMAP: the paused
// refusal, then in one pooled conversation the UIDs the folder holds are
// found and STORE is sent for them. POP3: the flags live only in the cache.
// Then bit 1 of the cached rows follows while the cache holds the shown
// mailbox; a cache failure is ignored. Gives
// the UIDs (ascending) whose flag was set or cleared: those the server holds
// (IMAP) or the cached rows (POP3); the others are gone from the folder.
Result<std::vector<std::uint32_t>> mark_seen(AppState& state, const Account& account, const ShownUids& shown,
                                             bool seen);

// The same for \Flagged and bit 2; the seen bit stays as it is.
Result<std::vector<std::uint32_t>> mark_flagged(AppState& state, const Account& account, const ShownUids& shown,
                                                bool flagged);

}  // namespace tovra
