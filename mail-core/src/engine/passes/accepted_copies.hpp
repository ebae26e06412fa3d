#pragma once
// The copies in Sent of letters a server accepted: each is filed from the
// record the send pass made at the acceptance (store/outbox_accepted.hpp),
// then the record goes. A program that ended between the acceptance and the
// copy leaves the record, and the next send pass of either program files it.

#include <string_view>

#include "engine/passes/pass_options.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// Files raw in the account's Sent folder (see file_sent_copy), then forgets
// the accepted entry id. The caller holds its claim. A record an earlier
// pass left is filed unless Sent holds the copy already: that pass may have
// ended between filing it and forgetting the record.
void file_accepted_copy(AppState& state, const Account& account, std::string_view id, std::string_view raw,
                        const PassOptions& options, bool left_by_earlier_pass = false);

// Files every copy an earlier pass left to do, each under its claim: one
// another pass holds is left to it, one whose account is paused (or whose
// accounts or key cannot be read now) waits, and one whose account is gone
// is forgotten. Each with a deadline of its own.
void file_left_sent_copies(AppState& state, const PassOptions& options);

// Whether a send pass has copies to file.
bool has_left_sent_copies(const std::filesystem::path& config_dir);

}  // namespace tovra
