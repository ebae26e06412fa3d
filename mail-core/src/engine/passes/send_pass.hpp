#pragma once
// The send pass over the outbox, and the two desktop commands that run it.
// The pass has no failure of its own: every problem is counted in its report.
// It announces its start and end with `activity` events and logs what it did.

#include "engine/passes/pass_options.hpp"
#include "engine/passes/send_report.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/event_sink.hpp"

namespace tovra {

// One pass. With send_now, entries that are stalled or not yet due are made
// due first ("Send now: retrying {n} message(s) that had stopped").
SendReport run_send_pass(AppState& state, EventSink& app, bool send_now, const PassOptions& options = {});

// The desktop commands `send_all` (due entries only) and `send_now`.
SendReport send_all(AppState& state, EventSink& app, const PassOptions& options = {});
SendReport send_now(AppState& state, EventSink& app, const PassOptions& options = {});

}  // namespace tovra
