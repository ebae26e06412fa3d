#pragma once
// The background scheduler: a tick every 60 seconds while the program runs.
// Each tick reloads the settings; when the tick count is a multiple of
// max(receive_interval_mins, 5) the receive pass runs, then, when it is a
// multiple of max(send_interval_mins, 5) and the outbox lists anything, the
// send pass — unless a send pass of this program is already running, which
// this tick then leaves alone. A long pass delays later ticks; ticks are not
// made up. The scheduler writes nothing and emits nothing itself.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "application.hpp"

namespace tovra::desktop {

inline constexpr std::chrono::seconds kSchedulerTick{60};
inline constexpr std::uint32_t kShortestIntervalMins = 5;

// Waits out one tick: 60 seconds in the program, nothing in tests.
class SchedulerClock {
 public:
  virtual ~SchedulerClock() = default;
  virtual void wait_tick() = 0;
};

class SleepingClock : public SchedulerClock {
 public:
  void wait_tick() override;
};

// The work a tick may start.
class SchedulerPasses {
 public:
  virtual ~SchedulerPasses() = default;
  virtual void receive() = 0;
  virtual bool outbox_has_entries() = 0;
  // Runs a send pass unless one is running; whether it ran.
  virtual bool send_if_idle() = 0;
};

// The engine's passes on the shared state, reporting through the shell.
class EnginePasses : public SchedulerPasses {
 public:
  EnginePasses(Application& app, std::shared_ptr<AppState> state) : app_(app), state_(std::move(state)) {}
  void receive() override;
  bool outbox_has_entries() override;
  bool send_if_idle() override;

 private:
  Application& app_;
  std::shared_ptr<AppState> state_;
};

// What one tick did.
struct TickOutcome {
  bool received = false;
  bool send_due = false;  // the send interval came round and the outbox lists something
  bool sent = false;      // and no other send pass was running

  bool operator==(const TickOutcome&) const = default;
};

class Scheduler {
 public:
  Scheduler(std::filesystem::path config_dir, SchedulerPasses& passes)
      : config_dir_(std::move(config_dir)), passes_(passes) {}

  // One tick after its wait.
  TickOutcome tick();
  std::uint64_t ticks() const { return ticks_; }

 private:
  std::filesystem::path config_dir_;
  SchedulerPasses& passes_;
  std::uint64_t ticks_ = 0;
};

// The effective interval: 0 to 5 minutes mean 5.
std::uint32_t effective_interval(std::uint32_t minutes);

// The scheduler task: wait, tick, for ever.
[[noreturn]] void run_scheduler(Application& app, std::shared_ptr<AppState> state, SchedulerClock& clock);

}  // namespace tovra::desktop
