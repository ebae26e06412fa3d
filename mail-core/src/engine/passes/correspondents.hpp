#pragma once
// The people a message goes to, remembered once it has been sent or queued:
// counted in the account's rows of the cache (for suggestions as the user
// types) and in the address book.

#include <cstdint>
#include <string_view>

#include "engine/state/app_state.hpp"
#include "message/compose/draft.hpp"
#include "store/store_io.hpp"

namespace tovra {

// Every entry of To, then Cc, then Bcc, with its name and address as typed.
// The cache lock is held only for the cache rows and a broken one skips them;
// the address book is written once for all of them. Nothing here fails the
// caller: the message has already left or been queued.
void record_correspondents(AppState& state, std::string_view account_id, const Draft& draft,
                           std::int64_t now = unix_now());

}  // namespace tovra
