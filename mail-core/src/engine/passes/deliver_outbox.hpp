#pragma once
// The delivery loop of a send pass: every due entry of the outbox, oldest
// first, through Microsoft Graph or SMTP, with the outcome written back to the
// entry (rescheduled when not delivered). A delivered entry leaves the outbox
// the moment the server accepts it, before QUIT, durably: no end of either
// program sends it again. Its copy in Sent is filed from that record, by
// this pass or, when the program ended first, by the next one.
//
// Each entry is claimed before anything is done with it, so two passes — two
// threads, or the desktop program and tovramail — never deliver one message
// twice; an entry another pass holds is counted as waiting. An entry whose
// file cannot be read or whose message is damaged is moved to
// outbox/damaged/, logged and counted as failed, never deleted.

#include "engine/passes/pass_options.hpp"
#include "engine/passes/send_message.hpp"
#include "engine/passes/send_report.hpp"
#include "engine/state/app_state.hpp"

namespace tovra {

SendReport deliver_outbox(AppState& state, const PassOptions& options = {});

}  // namespace tovra
