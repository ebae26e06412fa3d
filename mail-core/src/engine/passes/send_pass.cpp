/*
 * Runs passes over the outbox one at a time under the state's send_passes mutex. The entry points
 * differ in how they take that mutex, by waiting or by giving up at once, and in whether stopped
 * entries are reset first. All of them then go through guarded_pass, which expects the mutex to be
 * held.
 */
#include "engine/passes/send_pass.hpp"

#include "engine/passes/activity.hpp"
#include "engine/passes/deliver_outbox.hpp"
#include "store/log.hpp"
#include "store/outbox.hpp"

namespace tovra {
namespace {

constexpr const char* kSendKind = "send";

void retry_stopped_entries(const std::filesystem::path& config_dir, std::int64_t now) {
  std::uint64_t retried = 0;
  for (const Queued& meta : load_outbox(config_dir)) {
    // Entries already due are left alone: with now 100, one due at 100 that is not stalled is
    // skipped, while one due at 160 is reset.
    if (!meta.stalled && meta.next_attempt_at <= now) continue;
    if (reset_queued_entry(config_dir, meta.id, now)) ++retried;
  }
  if (retried > 0) {
    append_log(config_dir, "Send now: retrying " + std::to_string(retried) + " message(s) that had stopped");
  }
}

SendReport guarded_pass(AppState& state, EventSink& app, bool send_now, const PassOptions& options) {
  emit_activity(app, {kSendKind, true, std::nullopt, outbox_count(state.config_dir)});
  // Has to come before deliver_outbox, so that the entries made due can go out in this same pass.
  if (send_now) retry_stopped_entries(state.config_dir, options.now());
  SendReport report = deliver_outbox(state, options);
  emit_activity(app, {kSendKind, false, send_summary(report), outbox_count(state.config_dir)});
  return report;
}

}  // namespace

// std::mutex is not recursive: a thread holding this lock must not start a waiting pass on the
// same state.
std::unique_lock<std::mutex> hold_send_passes(AppState& state) {
  return std::unique_lock<std::mutex>(state.send_passes);
}

SendReport run_send_pass(AppState& state, EventSink& app, bool send_now, const PassOptions& options) {
  std::unique_lock<std::mutex> one_at_a_time = hold_send_passes(state);
  return guarded_pass(state, app, send_now, options);
}

bool claim_follow_up_pass(AppState& state) {
  bool waiting = false;
  // Swaps false for true atomically, so of several simultaneous callers one gets true. That caller
  // must go on to run_follow_up_pass, which clears the flag; until then further claims get false.
  return state.send_pass_waiting.compare_exchange_strong(waiting, true);
}

SendReport run_follow_up_pass(AppState& state, EventSink& app, const PassOptions& options) {
  std::unique_lock<std::mutex> one_at_a_time = hold_send_passes(state);
  // Begun: a message queued from now on needs a pass after this one.
  state.send_pass_waiting = false;
  return guarded_pass(state, app, false, options);
}

std::optional<SendReport> run_send_pass_if_idle(AppState& state, EventSink& app, bool send_now,
                                                const PassOptions& options) {
  std::unique_lock<std::mutex> one_at_a_time(state.send_passes, std::try_to_lock);
  if (!one_at_a_time.owns_lock()) return std::nullopt;
  return guarded_pass(state, app, send_now, options);
}

SendReport send_all(AppState& state, EventSink& app, const PassOptions& options) {
  return run_send_pass(state, app, false, options);
}

SendReport send_now(AppState& state, EventSink& app, const PassOptions& options) {
  return run_send_pass(state, app, true, options);
}

}  // namespace tovra
