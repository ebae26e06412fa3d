#pragma once
// Filing a copy of a message sent over SMTP in the account's Sent folder.

#include <string_view>

#include "engine/passes/pass_options.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// Whether the server keeps no copy itself: not Gmail (it files one), not POP3
// (no server folders).
bool needs_sent_copy(const Account& account);

// Files raw, marked \Seen, in the account's Sent folder. Without a Sent folder
// nothing happens; a failure (the folder list's included) is logged as "Sent,
// but could not file a copy in Sent: {}" and changes nothing else.
void file_sent_copy(AppState& state, const Account& account, std::string_view raw, const PassOptions& options);

// The same for a copy a program that ended may have filed before it could
// say so: nothing when Sent holds a message with raw's Message-ID already.
void file_sent_copy_unless_filed(AppState& state, const Account& account, std::string_view raw,
                                 const PassOptions& options);

}  // namespace tovra
