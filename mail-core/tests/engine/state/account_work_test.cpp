// The owner of the accounts' work: one turn per account, a bounded wait for
// it (and a bounded number of waiters), work of equal requests shared, and a
// change of the account that stops its work and makes earlier work stale.

#include "engine/state/account_work.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace tovra {
namespace {

using namespace std::chrono_literals;

TEST(AccountWork, ABusyAccountIsWaitedForAtMostThePatienceAndOnlyByAFew) {
  AccountWork work(1s);
  auto first = work.take_turn("acct_a", "Work");
  ASSERT_TRUE(first.ok());
  // Another account's turn never waits for this one.
  const auto other = std::chrono::steady_clock::now();
  EXPECT_TRUE(work.take_turn("acct_b", "Home").ok());
  EXPECT_LT(std::chrono::steady_clock::now() - other, 500ms);

  const auto started = std::chrono::steady_clock::now();
  auto second = work.take_turn("acct_a", "Work");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Work is still busy with an earlier request that its server has not answered");

  // kMostWaiting callers wait; the next is answered at once.
  std::vector<std::future<bool>> waiting;
  for (std::size_t i = 0; i < AccountWork::kMostWaiting; ++i) {
    waiting.push_back(std::async(std::launch::async, [&] { return work.take_turn("acct_a", "Work").ok(); }));
  }
  std::this_thread::sleep_for(200ms);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(work.take_turn("acct_a", "Work").ok());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "one waiter too many was kept waiting";

  // Let go, the turn passes to the waiters one after another.
  { auto done = std::move(first).value(); }
  for (auto& waiter : waiting) EXPECT_TRUE(waiter.get());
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

TEST(AccountWork, EqualRequestsShareTheWorkRunningUntilTheAccountChanges) {
  AccountWork work;
  std::atomic<int> told = 0;
  AccountWork::Done count = [&](const std::shared_ptr<const void>& outcome) {
    told += *static_cast<const int*>(outcome.get());
  };
  auto running = work.share("acct_a", "inbox", count);
  ASSERT_TRUE(running);
  EXPECT_EQ(work.share("acct_a", "inbox", count), nullptr) << "an equal request started the work again";
  auto other = work.share("acct_a", "sent", count);
  ASSERT_TRUE(other) << "different work was joined";

  work.finish(running, std::make_shared<int>(1));
  EXPECT_EQ(told, 2) << "each sharer is told once";
  auto again = work.share("acct_a", "inbox", count);
  EXPECT_TRUE(again) << "work that ended was joined";

  // After a change, work begun before is not joined.
  work.end("acct_a");
  auto after_change = work.share("acct_a", "inbox", count);
  EXPECT_TRUE(after_change);
  work.finish(again, std::make_shared<int>(10));
  work.finish(after_change, std::make_shared<int>(100));
  work.finish(other, std::make_shared<int>(0));
  EXPECT_EQ(told, 112);
}

}  // namespace
}  // namespace tovra
