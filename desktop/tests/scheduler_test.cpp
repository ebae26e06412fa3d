// The scheduler's ticks against recorded passes (which ticks receive and
// send, with the intervals of the settings as they are at each tick), and
// against the engine's real passes: an outbox with only a waiting entry, and
// a send pass already running.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "desktop_fixture.hpp"
#include "engine/passes/send_pass.hpp"
#include "scheduler.hpp"
#include "store/account_store.hpp"
#include "store/outbox.hpp"

namespace tovra::desktop::test {
namespace {

// Records the order of the work a tick starts.
class RecordedPasses : public SchedulerPasses {
 public:
  void receive() override { log.push_back("receive"); }
  // Logged even when the outbox is empty, so a test can tell an outbox that was read and found
  // empty from one that was never read.
  bool outbox_has_entries() override {
    log.push_back("outbox");
    return outbox_entries > 0;
  }
  // A refused send leaves its own mark in the log, which keeps "asked but busy" apart from "not
  // asked".
  bool send_if_idle() override {
    log.push_back(send_running ? "send skipped" : "send");
    return !send_running;
  }

  std::vector<std::string> log;
  int outbox_entries = 1;
  bool send_running = false;
};

// Needs no application: settings on disk in an isolated home and the recorded passes are all the
// scheduler gets.
class SchedulerTest : public ::testing::Test {
 protected:
  // Saves to disk without telling the scheduler, which must pick the values up by itself. Returns
  // void because ASSERT_TRUE leaves the function with a plain return.
  void set_intervals(std::uint32_t receive, std::uint32_t send) {
    Settings settings;
    settings.receive_interval_mins = receive;
    settings.send_interval_mins = send;
    ASSERT_TRUE(save_settings(home_.config_dir(), settings).ok());
  }
  // The ticks up to `until` on which receive and send ran.
  std::pair<std::vector<int>, std::vector<int>> run_ticks(Scheduler& scheduler, int until) {
    std::vector<int> received, sent;
    // Counts on from where the scheduler stands, not from zero: after a call up to 6, a call up to
    // 18 runs ticks 7 to 18.
    while (static_cast<int>(scheduler.ticks()) < until) {
      TickOutcome outcome = scheduler.tick();
      // The counter is read after the tick, so this is the number of the tick that just ran, the
      // first being 1.
      if (outcome.received) received.push_back(static_cast<int>(scheduler.ticks()));
      if (outcome.sent) sent.push_back(static_cast<int>(scheduler.ticks()));
    }
    return {received, sent};
  }

  tovra::testing::IsolatedHome home_;
  RecordedPasses passes_;
};

TEST_F(SchedulerTest, IntervalsBelowFiveMinutesAreFiveAndLongerOnesCountFromStart) {
  struct Case {
    std::uint32_t receive, send;
    std::vector<int> received, sent;
  };
  // 0 and 1 are raised to 5. Longer intervals fall on their multiples: 6 gives 6, 12 and 18, while
  // 21 is not reached within 20 ticks, hence the empty list.
  const std::vector<Case> cases = {
      {0, 0, {5, 10, 15, 20}, {5, 10, 15, 20}},
      {1, 5, {5, 10, 15, 20}, {5, 10, 15, 20}},
      {7, 10, {7, 14}, {10, 20}},
      {21, 6, {}, {6, 12, 18}},
  };
  for (const Case& c : cases) {
    set_intervals(c.receive, c.send);
    // A new scheduler for each case, because the counter has to start from zero again.
    Scheduler scheduler(home_.config_dir(), passes_);
    auto [received, sent] = run_ticks(scheduler, 20);
    EXPECT_EQ(received, c.received) << c.receive;
    EXPECT_EQ(sent, c.sent) << c.send;
  }
  EXPECT_EQ(effective_interval(0), 5u);
  EXPECT_EQ(effective_interval(6), 6u);
}

TEST_F(SchedulerTest, AChangedIntervalCountsAtTheNextTickAgainstTheSameCounter) {
  Scheduler scheduler(home_.config_dir(), passes_);
  set_intervals(5, 5);
  auto first = run_ticks(scheduler, 6);
  EXPECT_EQ(first.first, std::vector<int>{5});
  set_intervals(7, 9);
  auto second = run_ticks(scheduler, 18);
  // Tick 7 is due although the last receive was at 5 and the change came after 6. Counting afresh
  // from the change would give 13, and from the last receive 12.
  EXPECT_EQ(second.first, (std::vector<int>{7, 14}));
  EXPECT_EQ(second.second, (std::vector<int>{9, 18}));
  // Damaged settings: the defaults for that tick.
  tovra::testing::write_file(home_.config_dir() / "accounts.json", "{");
  auto third = run_ticks(scheduler, 20);
  // 20 is a multiple of neither 7 nor 9, so the saved intervals cannot have made this tick due.
  EXPECT_EQ(third.first, std::vector<int>{20});
  EXPECT_EQ(third.second, std::vector<int>{20});
}

TEST_F(SchedulerTest, ReceivesBeforeReadingTheOutboxAndSendsOnlyWhenItListsSomething) {
  Scheduler scheduler(home_.config_dir(), passes_);
  passes_.outbox_entries = 0;
  for (int tick = 0; tick < 10; ++tick) scheduler.tick();
  // No settings were saved here, so the defaults make ticks 5 and 10 due for both kinds of work.
  EXPECT_EQ(passes_.log, (std::vector<std::string>{"receive", "outbox", "receive", "outbox"}));

  // An empty outbox at tick 10 is not made up later.
  passes_.log.clear();
  passes_.outbox_entries = 1;
  // These are ticks 11 to 14. The outbox now has an entry, but it is not even read before tick 15.
  for (int tick = 10; tick < 14; ++tick) scheduler.tick();
  EXPECT_TRUE(passes_.log.empty());
  scheduler.tick();
  EXPECT_EQ(passes_.log, (std::vector<std::string>{"receive", "outbox", "send"}));
}

TEST_F(SchedulerTest, ADueTickLeavesASendPassAlreadyRunningAlone) {
  Scheduler scheduler(home_.config_dir(), passes_);
  passes_.send_running = true;
  TickOutcome outcome;
  for (int tick = 0; tick < 5; ++tick) outcome = scheduler.tick();
  // The tick still receives and finds the outbox filled. Only the refused send leaves a flag
  // false.
  EXPECT_EQ(outcome, (TickOutcome{true, true, false}));
  EXPECT_EQ(passes_.log, (std::vector<std::string>{"receive", "outbox", "send skipped"}));
}

// The same with the engine's passes on the shared state.
class SchedulerPassesTest : public DesktopTest {
 protected:
  // The account is paused, so a real send pass leaves the entry waiting and the test needs no mail
  // server. Queued at time 0, the message is not held back by its date.
  Queued queue_for_paused_account() {
    Account account;
    account.name = "Resting";
    account.email = "rest@example.test";
    account.incoming.host = "localhost";
    account.paused = true;
    auto saved = upsert_account(config_dir(), account, PasswordSecrets{"pw", ""});
    EXPECT_TRUE(saved.ok());
    auto queued = queue_message(config_dir(), saved->id, saved->name, "Later", {"friend@example.test"},
                                "Subject: Later\r\n\r\nHi\r\n", false, 0);
    EXPECT_TRUE(queued.ok());
    return *queued;
  }
  // Whole payloads as compact text, so a comparison also catches extra keys and a changed key
  // order.
  std::vector<std::string> activity() {
    std::vector<std::string> seen;
    for (const auto& event : shell_.events_named("activity")) seen.push_back(json::compact(event.payload));
    return seen;
  }
};

TEST_F(SchedulerPassesTest, AWaitingEntryIsPassedOverAndAnEmptyOutboxStartsNoPass) {
  auto state = app_.state.get();
  EnginePasses passes(app_, state);
  Scheduler scheduler(config_dir(), passes);
  for (int tick = 0; tick < 5; ++tick) scheduler.tick();
  // Tick 5: a receive pass over no accounts, and no send pass for an empty outbox.
  EXPECT_EQ(activity(), (std::vector<std::string>{R"({"kind":"receive","running":true,"outbox":0})",
                                                  R"({"kind":"receive","running":false,"summary":"Up to date","outbox":0,"account_problems":{},"accounts_reached":[]})"}));

  Queued waiting = queue_for_paused_account();
  for (int tick = 5; tick < 10; ++tick) scheduler.tick();
  auto seen = activity();
  // Two receive passes and one send pass, each with a start and an end event. The send pair comes
  // last because the tick receives first.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[4], R"({"kind":"send","running":true,"outbox":1})");
  EXPECT_EQ(seen[5], R"({"kind":"send","running":false,"outbox":1})");
  // Equal to the entry as queued: being passed over counts as no attempt and records no error.
  EXPECT_EQ(load_outbox(config_dir()), std::vector<Queued>{waiting});
}

TEST_F(SchedulerPassesTest, ASendPassAlreadyRunningIsNotJoinedByTheTick) {
  auto state = app_.state.get();
  queue_for_paused_account();
  EnginePasses passes(app_, state);
  Scheduler scheduler(config_dir(), passes);
  {
    // Must outlive the loop, since the send falls due only at the fifth tick. Released earlier, it
    // would let that tick start a pass.
    auto running = hold_send_passes(*state);
    for (int tick = 0; tick < 5; ++tick) {
      TickOutcome outcome = scheduler.tick();
      if (tick == 4) {
        EXPECT_EQ(outcome, (TickOutcome{true, true, false}));
      }
    }
  }
  for (const auto& event : shell_.events_named("activity")) EXPECT_EQ(event.payload["kind"], "receive");
}

// Ends the scheduler task from inside its wait.
struct StopScheduler {};

// The tests end the scheduler's loop by throwing out of the wait, so no real time passes.
class CountingClock : public SchedulerClock {
 public:
  explicit CountingClock(int ticks) : ticks_(ticks) {}
  void wait_tick() override {
    // The count is compared before it goes up: with 5, the first five waits return and the sixth
    // throws, leaving waits at 6.
    if (waits++ == ticks_) throw StopScheduler{};
  }
  int waits = 0;

 private:
  int ticks_;
};

TEST_F(SchedulerPassesTest, TheTaskWaitsBeforeEveryTick) {
  CountingClock clock(5);
  // The exception has to come through run_scheduler unchanged. If the loop swallowed it, this call
  // would not end as expected.
  EXPECT_THROW(run_scheduler(app_, app_.state.get(), clock), StopScheduler);
  EXPECT_EQ(clock.waits, 6);
  // Five ticks: the receive pass ran once, at the fifth.
  EXPECT_EQ(shell_.events_named("activity").size(), 2u);
}

}  // namespace
}  // namespace tovra::desktop::test
