#pragma once
// The one step behind send, reply and forward: check the draft, compose it,
// then show it (dry run) or deliver it at once, file the Sent copy, record
// the correspondents and print the result. The outbox is never used.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/state/app_state.hpp"
#include "errors.hpp"
#include "message/compose/draft.hpp"
#include "store/records.hpp"

namespace tovra::cli {

CliStatus compose_and_send(AppState& state, bool json, const Draft& draft, bool dry_run);

// "Display Name <address>", or the address alone without a display name.
std::string sender_text(const Account& account);

}  // namespace tovra::cli
