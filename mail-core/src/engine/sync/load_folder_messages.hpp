#pragma once
// A page of a folder's messages: from the cache when it holds any, otherwise
// (or when asked to refresh) by synchronising the folder.

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "message/envelope.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// Without refresh, the newest `limit` cached rows when there are any (a
// failing read is the answer; a broken cache lock synchronises instead);
// otherwise sync_folder with `limit` as the window.
Result<std::vector<Envelope>> load_folder_messages(AppState& state, const Account& account, const std::string& folder,
                                                   std::uint32_t limit, bool refresh);

// The newest `limit` rows the cache holds of the folder, without server
// contact: none when it holds none. A broken cache lock is its sentence.
Result<std::vector<Envelope>> cached_folder_messages(AppState& state, const Account& account,
                                                     const std::string& folder, std::uint32_t limit);

}  // namespace tovra
