#include "page_watch.hpp"

namespace tovra::desktop {

void PageWatch::loaded(Clock::time_point now) {
  watching_ = true;
  asked_.reset();
  unresponsive_.reset();
  last_answer_ = now;
}

void PageWatch::unloaded() {
  watching_ = false;
  asked_.reset();
  unresponsive_.reset();
}

bool PageWatch::ping_due(Clock::time_point now) {
  if (!watching_ || asked_ || now - last_answer_ < kPingEvery) return false;
  asked_ = now;
  return true;
}

void PageWatch::answered(Clock::time_point now) {
  asked_.reset();
  last_answer_ = now;
}

void PageWatch::heard_from(Clock::time_point now) {
  if (watching_) last_answer_ = now;
}

void PageWatch::responsive(bool yes, Clock::time_point now) {
  if (yes) {
    unresponsive_.reset();
  } else if (!unresponsive_) {
    unresponsive_ = now;
  }
}

bool PageWatch::stalled(Clock::time_point now) const {
  if (!watching_) return false;
  const Clock::duration limit = laying_out_ ? kStallLimit : kBusyLimit;
  if (asked_ && now - last_answer_ > limit) return true;
  return unresponsive_ && now - *unresponsive_ > limit;
}

}  // namespace tovra::desktop
