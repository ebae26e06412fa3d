#pragma once
// Folder synchronisation: brings the cached summaries of one folder up to
// date with the server. For IMAP a synchronisation covers the window of the
// newest messages: the folder's counters and window UIDs, a fresh cache when
// UIDVALIDITY changed, the header summaries, the folder's rows outside the
// window pruned, the folder state, and the senders of messages new to
// the cache counted once (cache contacts and, in one load-change-save, the
// address book). A POP3 account downloads its new messages instead.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "message/envelope.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// IMAP: the fetched window, newest first (a window of 0 counts as 1). The
// rows kept are those of the larger of `window` and the account's sync
// window: a shorter listing fetches its newest rows and keeps the rest.
// POP3: the cached Inbox page of `window` rows after the download.
Result<std::vector<Envelope>> sync_folder(AppState& state, const Account& account, const std::string& folder,
                                          std::uint32_t window);

// For tests of two programs sharing the cache: run by every refresh (IMAP
// or POP3) after it has read the server and before it stores what it read,
// on the refresh's thread. An empty function (the default) runs nothing.
void set_refresh_read_hook(std::function<void()> hook);

}  // namespace tovra
