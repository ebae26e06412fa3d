#pragma once
// The send pass over the outbox, and the two desktop commands that run it.
// The pass has no failure of its own: every problem is counted in its report.
// It announces its start and end with `activity` events and logs what it did.
//
// Send passes of one program never overlap: every pass on one state holds its
// guard (the desktop scheduler's, the send commands', the pass after queueing
// a message). A pass that must run waits for the one running; the
// scheduler's is skipped instead. The outbox claim keeps two programs apart.

#include <mutex>
#include <optional>

#include "engine/passes/pass_options.hpp"
#include "engine/passes/send_report.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/event_sink.hpp"

namespace tovra {

// One pass. With send_now, entries that are stalled or not yet due are made
// due first ("Send now: retrying {n} message(s) that had stopped").
// Waits while another send pass of this program runs.
SendReport run_send_pass(AppState& state, EventSink& app, bool send_now, const PassOptions& options = {});

// The same pass, or none at once (no events, nothing read) when another send
// pass of this program is running.
std::optional<SendReport> run_send_pass_if_idle(AppState& state, EventSink& app, bool send_now,
                                                const PassOptions& options = {});

// The pass that follows a message being queued, when one is owed: false
// when such a pass is already waiting for the running one (it will find the
// message), so a flood of sends waits as one pass, not one thread each.
// Claimed by claim_follow_up_pass, then run by run_follow_up_pass.
bool claim_follow_up_pass(AppState& state);
SendReport run_follow_up_pass(AppState& state, EventSink& app, const PassOptions& options = {});

// Holds the state's guard as a running pass does, for as long as the lock lives.
std::unique_lock<std::mutex> hold_send_passes(AppState& state);

// The desktop commands `send_all` (due entries only) and `send_now`.
SendReport send_all(AppState& state, EventSink& app, const PassOptions& options = {});
SendReport send_now(AppState& state, EventSink& app, const PassOptions& options = {});

}  // namespace tovra
