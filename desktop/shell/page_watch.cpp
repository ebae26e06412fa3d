#include "page_watch.hpp"

namespace tovra::desktop {

void PageWatch::loaded(Clock::time_point now) {
  watching_ = true;
  asked_.reset();
  unresponsive_.reset();
  last_answer_ = now;
  work_at_answer_ = work_;
}

void PageWatch::unloaded() {
  watching_ = false;
  asked_.reset();
  unresponsive_.reset();
  hidden();
}

bool PageWatch::ping_due(Clock::time_point now) {
  if (!watching_ || asked_ || now - last_answer_ < kPingEvery) return false;
  asked_ = now;
  return true;
}

void PageWatch::answered(Clock::time_point now) {
  asked_.reset();
  last_answer_ = now;
  work_at_answer_ = work_;
}

void PageWatch::heard_from(Clock::time_point now) {
  if (watching_) last_answer_ = now;
}

void PageWatch::acted() {
  if (watching_) acted_ = true;
}

bool PageWatch::frame_due(Clock::time_point now) {
  if (!watching_ || !acted_ || frame_asked_ || !(laying_out_ || showing_)) return false;
  acted_ = false;
  frame_asked_ = now;
  work_at_frame_ = work_;
  return true;
}

void PageWatch::framed() { frame_asked_.reset(); }

void PageWatch::hidden() {
  acted_ = false;
  frame_asked_.reset();
}

void PageWatch::responsive(bool yes, Clock::time_point now) {
  if (yes) {
    unresponsive_.reset();
  } else if (!unresponsive_) {
    unresponsive_ = now;
    work_at_unresponsive_ = work_;
  }
}

void PageWatch::processor_time(std::optional<Clock::duration> total) {
  // A process first known, or one started again (its count begins afresh),
  // is measured from now on; without one nothing is measured.
  if (!total) {
    work_at_answer_.reset();
    work_at_unresponsive_.reset();
    work_at_frame_.reset();
  } else if (!work_ || *total < *work_) {
    work_at_answer_ = total;
    work_at_unresponsive_ = unresponsive_ ? total : std::nullopt;
    work_at_frame_ = frame_asked_ ? total : std::nullopt;
  }
  work_ = total;
}

PageWatch::Stall PageWatch::judge(Clock::duration waited, const std::optional<Clock::duration>& work_then) const {
  if ((laying_out_ || showing_) && waited > kStallLimit) {
    // Without the process's own time, the wall clock alone.
    if (!work_ || !work_then || *work_ - *work_then >= kOwnWork) return Stall::own_work;
  }
  return waited > kBusyLimit ? Stall::waited : Stall::none;
}

PageWatch::Stall PageWatch::stall(Clock::time_point now) const {
  if (!watching_) return Stall::none;
  const Stall asked = asked_ ? judge(now - last_answer_, work_at_answer_) : Stall::none;
  const Stall unresponsive = unresponsive_ ? judge(now - *unresponsive_, work_at_unresponsive_) : Stall::none;
  if (asked == Stall::own_work || unresponsive == Stall::own_work) return Stall::own_work;
  // A frame missed is judged only by the process's own work: a page that
  // draws nothing and does nothing is waiting (or out of sight), not stuck.
  const bool frame_missed = frame_asked_ && (laying_out_ || showing_) && now - *frame_asked_ > kStallLimit;
  if (frame_missed && work_ && work_at_frame_ && *work_ - *work_at_frame_ >= kOwnWork) return Stall::own_work;
  return asked != Stall::none ? asked : unresponsive;
}

}  // namespace tovra::desktop
