#pragma once
// The receive pass: every active account's Inbox brought up to date in one
// sweep, the new mail counted, automatic replies queued, and the result
// announced (`activity` at start and end, `mail-arrived` when new unread mail
// came). The pass has no failure of its own: an Inbox that cannot be
// synchronised is a line of the report, the account's entry in
// AppState::account_problems until a pass reaches it again (also sent with the
// end's `activity`), and a log line when that failure is new for the account.
//
// Passes of one program run one at a time: a pass that starts while another
// runs waits for it, so no message is counted or answered twice.

#include <cstdint>

#include "engine/passes/pass_options.hpp"
#include "engine/passes/receive_report.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/event_sink.hpp"

namespace tovra {

// Cached messages of a folder read as known before its synchronisation: at
// least 500, and never fewer than the account's window, so a window larger
// than 500 does not make its older messages new again on every pass.
std::uint32_t known_uid_limit(std::uint32_t window);

ReceiveReport run_receive_pass(AppState& state, EventSink& app, const PassOptions& options = {});

// The desktop command `receive_all`.
ReceiveReport receive_all(AppState& state, EventSink& app, const PassOptions& options = {});

}  // namespace tovra
