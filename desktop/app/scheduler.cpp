#include "scheduler.hpp"

#include <algorithm>
#include <thread>

#include "engine/passes/accepted_copies.hpp"
#include "engine/passes/receive_pass.hpp"
#include "engine/passes/send_pass.hpp"
#include "store/account_store.hpp"
#include "store/outbox.hpp"

namespace tovra::desktop {

void SleepingClock::wait_tick() { std::this_thread::sleep_for(kSchedulerTick); }

void EnginePasses::receive() { (void)run_receive_pass(*state_, app_.events, app_.options.passes); }

// Copies in Sent an ended pass left to do count: the send pass files them.
bool EnginePasses::outbox_has_entries() {
  return !load_outbox(state_->config_dir).empty() || has_left_sent_copies(state_->config_dir);
}

bool EnginePasses::send_if_idle() {
  return run_send_pass_if_idle(*state_, app_.events, false, app_.options.passes).has_value();
}

std::uint32_t effective_interval(std::uint32_t minutes) { return std::max(minutes, kShortestIntervalMins); }

TickOutcome Scheduler::tick() {
  ++ticks_;
  const Settings settings = load_settings(config_dir_);
  TickOutcome outcome;
  if (ticks_ % effective_interval(settings.receive_interval_mins) == 0) {
    passes_.receive();
    outcome.received = true;
  }
  // Read after the receive pass has ended, so a tick that does both sends
  // what that pass queued too.
  if (ticks_ % effective_interval(settings.send_interval_mins) == 0 && passes_.outbox_has_entries()) {
    outcome.send_due = true;
    outcome.sent = passes_.send_if_idle();
  }
  return outcome;
}

void run_scheduler(Application& app, std::shared_ptr<AppState> state, SchedulerClock& clock) {
  EnginePasses passes(app, state);
  Scheduler scheduler(state->config_dir, passes);
  for (;;) {
    clock.wait_tick();
    (void)scheduler.tick();
  }
}

}  // namespace tovra::desktop
