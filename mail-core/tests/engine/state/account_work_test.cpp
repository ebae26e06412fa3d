// The owner of the accounts' work: one turn per account handed on in order,
// "still busy" only behind a conversation that has not heard from its server
// for the patience, work of equal requests joined until an account changes,
// queued work run one piece at a time on one thread per account, and a
// change of the account that stops its work and makes earlier work stale.

#include "engine/state/account_work.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tovra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(AccountWork, CallersQueuedBehindHealthyWorkAllGetTheirTurnInOrder) {
  AccountWork work(1s);
  auto first = work.take_turn("acct_a", "Work");
  ASSERT_TRUE(first.ok());
  // Another account's turn never waits for this one.
  const auto other = Clock::now();
  EXPECT_TRUE(work.take_turn("acct_b", "Home").ok());
  EXPECT_LT(Clock::now() - other, 250ms);

  // Twelve callers, each holding the turn a little while: together they wait
  // far past the patience, yet none is told the account is busy, and the
  // turn goes in the order it was asked for.
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::future<std::string>> callers;
  for (int i = 0; i < 12; ++i) {
    callers.push_back(std::async(std::launch::async, [&, i] {
      auto turn = work.take_turn("acct_a", "Work");
      if (!turn) return turn.error();
      {
        std::lock_guard lock(order_mutex);
        order.push_back(i);
      }
      std::this_thread::sleep_for(120ms);
      return std::string("ok");
    }));
    // So that they ask in this order, also when a busy machine is slow to
    // start a thread.
    std::this_thread::sleep_for(25ms);
  }
  std::this_thread::sleep_for(100ms);
  { auto done = std::move(first).value(); }
  for (auto& caller : callers) EXPECT_EQ(caller.get(), "ok");
  std::vector<int> asked(12);
  for (int i = 0; i < 12; ++i) asked[i] = i;
  EXPECT_EQ(order, asked);
}

TEST(AccountWork, OnlyAConversationHeldForThePatienceMakesTheAccountBusy) {
  AccountWork work(400ms);
  auto stalled = work.take_turn("acct_a", "Work");
  ASSERT_TRUE(stalled.ok());
  const auto held_from = Clock::now();

  // Those waiting are answered once the turn has been held for the patience,
  // not after a patience of their own.
  std::this_thread::sleep_for(200ms);
  auto waited = work.take_turn("acct_a", "Work");
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error(), "Work is still busy with an earlier request that its server has not answered");
  EXPECT_GE(Clock::now() - held_from, 400ms);
  EXPECT_LT(Clock::now() - held_from, 1s);

  // While it stays stalled, a new caller is told at once.
  const auto asked = Clock::now();
  EXPECT_FALSE(work.take_turn("acct_a", "Work").ok());
  EXPECT_LT(Clock::now() - asked, 100ms);

  { auto done = std::move(stalled).value(); }
  EXPECT_TRUE(work.take_turn("acct_a", "Work").ok()) << "the account stayed busy after its work ended";
}

// The turn's clock stands for its connections: a server that keeps sending
// keeps those waiting in line however long it takes, and the patience runs
// from its last bytes once it goes quiet.
TEST(AccountWork, AServerStillSendingKeepsTheAccountFromBeingBusy) {
  AccountWork work(400ms);
  auto receiving = work.take_turn("acct_a", "Work");
  ASSERT_TRUE(receiving.ok());
  std::atomic<bool> sending = true;
  std::thread server([&, heard = receiving.value().heard()] {
    while (sending) {
      heard->touch();
      std::this_thread::sleep_for(50ms);
    }
  });
  auto waiting = std::async(std::launch::async, [&] {
    auto turn = work.take_turn("acct_a", "Work");
    return turn ? std::string("ok") : turn.error();
  });
  EXPECT_EQ(waiting.wait_for(1500ms), std::future_status::timeout) << "refused while the server was sending";

  sending = false;
  server.join();
  const auto quiet_from = Clock::now();
  ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), "Work is still busy with an earlier request that its server has not answered");
  EXPECT_GE(Clock::now() - quiet_from, 300ms);
}

// A caller joined to work of an account is answered as a caller waiting for
// the account's turn would be: told the account is still busy once the
// conversation holding the turn has heard nothing for the patience, and not
// told the outcome afterwards; the caller whose work it is waits for it.
TEST(AccountWork, AJoinedCallerIsToldTheAccountIsBusyWithinThePatience) {
  AccountWork work(400ms);
  std::atomic<int> outcomes = 0;
  std::mutex told_mutex;
  std::vector<std::string> told;
  std::condition_variable told_one;
  AccountWork::Done done = [&](const std::shared_ptr<const void>&) { ++outcomes; };
  AccountWork::Busy busy = [&](const std::string& sentence) {
    std::lock_guard lock(told_mutex);
    told.push_back(sentence);
    told_one.notify_all();
  };
  const WorkKey inbox{.read = SharedRead::folder_messages, .account_id = "acct_a", .folder = "INBOX"};
  auto running = work.share(inbox, done, busy);
  ASSERT_TRUE(running);
  auto stalled = work.take_turn("acct_a", "Work");
  ASSERT_TRUE(stalled.ok());
  const auto asked = Clock::now();
  EXPECT_EQ(work.share(inbox, done, busy), nullptr);
  EXPECT_EQ(work.share(inbox, done, busy), nullptr);

  std::unique_lock lock(told_mutex);
  ASSERT_TRUE(told_one.wait_for(lock, 3s, [&] { return told.size() == 2; })) << "a joined caller went on waiting";
  EXPECT_LT(Clock::now() - asked, 1500ms);
  EXPECT_EQ(told[0], "Work is still busy with an earlier request that its server has not answered");
  lock.unlock();

  work.finish(running, std::make_shared<int>(0));
  EXPECT_EQ(outcomes, 1) << "only the caller whose work it was is told its outcome";
}

// Joined to work whose server keeps sending, a caller waits for its outcome.
TEST(AccountWork, AJoinedCallerWaitsForWorkWhoseServerIsSending) {
  AccountWork work(300ms);
  std::atomic<int> outcomes = 0;
  std::atomic<int> busy_told = 0;
  AccountWork::Done done = [&](const std::shared_ptr<const void>&) { ++outcomes; };
  AccountWork::Busy busy = [&](const std::string&) { ++busy_told; };
  const WorkKey inbox{.read = SharedRead::folder_messages, .account_id = "acct_a", .folder = "INBOX"};
  auto running = work.share(inbox, done, busy);
  ASSERT_TRUE(running);
  {
    auto receiving = work.take_turn("acct_a", "Work");
    ASSERT_TRUE(receiving.ok());
    EXPECT_EQ(work.share(inbox, done, busy), nullptr);
    for (int i = 0; i < 25; ++i) {
      receiving.value().heard()->touch();
      std::this_thread::sleep_for(40ms);
    }
  }
  work.finish(running, std::make_shared<int>(0));
  EXPECT_EQ(busy_told, 0);
  EXPECT_EQ(outcomes, 2);
}

TEST(AccountWork, AWaitEndsAtItsDeadlineOrWhenTheAccountChanges) {
  AccountWork work(10s);
  auto holding = work.take_turn("acct_a", "Work");
  ASSERT_TRUE(holding.ok());

  auto late = work.take_turn("acct_a", "Work", {std::nullopt, Clock::now() + 150ms, "out of time"});
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "out of time");

  const std::uint64_t begun = work.mark();
  auto waiting = std::async(std::launch::async, [&] {
    auto turn = work.take_turn("acct_a", "Work", {begun, std::nullopt, {}});
    return turn ? std::string("ok") : turn.error();
  });
  std::this_thread::sleep_for(100ms);
  work.end("acct_a");
  ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready) << "a change left its caller waiting";
  EXPECT_EQ(waiting.get(), std::string(net::kStopped));
}

TEST(AccountWork, AChangeStopsTheAccountsWorkAndMakesEarlierWorkStale) {
  AccountWork work;
  const std::uint64_t before = work.mark();
  std::shared_ptr<net::StopSignal> running = work.signal("acct_a", before);
  std::shared_ptr<net::StopSignal> other = work.signal("acct_b", before);
  ASSERT_TRUE(running);

  work.end("acct_a");
  EXPECT_TRUE(running->pulled());
  EXPECT_FALSE(other->pulled()) << "another account's work was stopped";
  EXPECT_EQ(work.signal("acct_a", before), nullptr);
  EXPECT_TRUE(work.changed_since("acct_a", before));
  EXPECT_FALSE(work.changed_since("acct_b", before));
  EXPECT_FALSE(work.changed_since("acct_a", std::nullopt));

  const std::uint64_t after = work.mark();
  std::shared_ptr<net::StopSignal> fresh = work.signal("acct_a", after);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->pulled());
  EXPECT_FALSE(work.changed_since("acct_a", after));
}

TEST(AccountWork, EqualRequestsAreJoinedUntilAnAccountTheyReadChanges) {
  AccountWork work;
  std::atomic<int> told = 0;
  AccountWork::Done count = [&](const std::shared_ptr<const void>& outcome) {
    told += *static_cast<const int*>(outcome.get());
  };
  const WorkKey inbox{.read = SharedRead::folder_messages, .account_id = "acct_a", .folder = "INBOX", .limit = 50};
  WorkKey sent = inbox;
  sent.folder = "Sent";
  const WorkKey other_account{.read = SharedRead::folder_messages, .account_id = "acct_b", .folder = "INBOX"};
  const WorkKey everyone{.read = SharedRead::unified_inbox, .limit = 50};

  auto running = work.share(inbox, count);
  ASSERT_TRUE(running);
  EXPECT_EQ(work.share(inbox, count), nullptr) << "an equal request started the work again";
  auto different = work.share(sent, count);
  ASSERT_TRUE(different) << "different work was joined";
  auto b = work.share(other_account, count);
  auto all = work.share(everyone, count);
  ASSERT_TRUE(b && all);

  work.finish(running, std::make_shared<int>(1));
  EXPECT_EQ(told, 2) << "each sharer is told once";
  auto again = work.share(inbox, count);
  EXPECT_TRUE(again) << "work that ended was joined";

  // After a change of acct_a, its work and the work over every account are
  // not joined; acct_b's still is.
  work.end("acct_a");
  auto after_change = work.share(inbox, count);
  EXPECT_TRUE(after_change) << "a call after the save was handed the work begun before it";
  EXPECT_TRUE(work.share(everyone, count)) << "work over every account outlived a change of one";
  EXPECT_EQ(work.share(other_account, count), nullptr) << "another account's work was forgotten";

  // Those joined before the change are still told how their work ended.
  work.finish(again, std::make_shared<int>(10));
  work.finish(after_change, std::make_shared<int>(100));
  work.finish(different, std::make_shared<int>(0));
  work.finish(b, std::make_shared<int>(1000));
  EXPECT_EQ(told, 2 + 10 + 100 + 2000);
}

TEST(AccountWork, QueuedWorkRunsInOrderOnAFewThreadsPerAccount) {
  AccountWork work;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex order_mutex;
  std::vector<int> started;
  std::atomic<int> a_done = 0;
  std::atomic<int> b_done = 0;
  std::atomic<int> a_running = 0;
  std::atomic<int> a_most = 0;
  // acct_a's first pieces stall; forty more queue behind them.
  for (std::size_t i = 0; i < AccountWork::kAtOnce; ++i) work.queue("acct_a", [released] { released.wait(); });
  for (int i = 0; i < 40; ++i) {
    work.queue("acct_a", [&, i] {
      {
        std::lock_guard lock(order_mutex);
        started.push_back(i);
      }
      int now = ++a_running;
      for (int most = a_most; now > most && !a_most.compare_exchange_weak(most, now);) {
      }
      // Long beside a busy machine's preemption, which can hold a thread
      // between taking its piece and noting it.
      std::this_thread::sleep_for(25ms);
      --a_running;
      ++a_done;
    });
    work.queue("acct_b", [&] { ++b_done; });
  }
  // The other account's work is not held up, and the waiting pieces hold no
  // threads.
  const auto until = Clock::now() + 10s;
  while ((b_done < 40 || work.queue_threads() > AccountWork::kAtOnce) && Clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(b_done, 40);
  EXPECT_EQ(a_done, 0);
  EXPECT_EQ(work.queue_threads(), AccountWork::kAtOnce) << "queued work held threads of its own";

  release.set_value();
  while ((a_done < 40 || work.queue_threads() > 0) && Clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(a_done, 40);
  EXPECT_LE(a_most, static_cast<int>(AccountWork::kAtOnce)) << "more of an account's work ran side by side";
  ASSERT_EQ(started.size(), 40u);
  // Taken in the order queued (each thread takes the oldest waiting).
  for (std::size_t i = AccountWork::kAtOnce; i < started.size(); ++i) {
    EXPECT_GE(started[i], static_cast<int>(i - AccountWork::kAtOnce)) << "queued work overtook by far";
  }
  EXPECT_EQ(work.queue_threads(), 0u) << "a thread stayed after its queue was empty";
}

}  // namespace
}  // namespace tovra
