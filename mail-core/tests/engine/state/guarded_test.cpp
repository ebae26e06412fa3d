/*
 * Checks a lock around a shared value that breaks for good when an exception unwinds through its
 * holder. lock() gives a Result: one dereference reaches the guard, a second the value, and a
 * broken lock or a missing value gives the sentence set at construction.
 */
#include "engine/state/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace tovra {
namespace {

TEST(Guarded, LockGivesTheValue) {
  Guarded<std::vector<int>> guarded(std::make_shared<std::vector<int>>(), "list unavailable");
  {
    auto held = guarded.lock();
    ASSERT_TRUE(held.ok());
    (*held)->push_back(1);
  }
  auto again = guarded.lock();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(**again, std::vector<int>{1});
}

TEST(Guarded, ExceptionWhileHeldBreaksTheLockForGood) {
  Guarded<int> guarded(std::make_shared<int>(0), "cache unavailable");
  // The 5 stays behind as a half-made change, which is why later callers must be refused the
  // value.
  EXPECT_THROW(
      {
        auto held = guarded.lock();
        **held = 5;  // half-way through a change
        throw std::runtime_error("failed mid-change");
      },
      std::runtime_error);
  EXPECT_TRUE(guarded.broken());
  // Asked twice, since a refusal must not mend the lock for the next caller.
  for (int i = 0; i < 2; ++i) {
    auto later = guarded.lock();
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error(), "cache unavailable");
  }
}

TEST(Guarded, ExceptionHandledInsideOrBeforeTheLockLeavesItUsable) {
  Guarded<int> guarded(std::make_shared<int>(0), "cache unavailable");
  {
    auto held = guarded.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  // Taken and released while another exception is already unwinding.
  struct TakesLockOnUnwind {
    Guarded<int>& g;
    // One exception is in flight both when the lock is taken and when it is released. Breaking on
    // any exception in flight would be wrong here; what counts is one that began during the hold.
    ~TakesLockOnUnwind() { auto held = g.lock(); }
  };
  try {
    TakesLockOnUnwind taker{guarded};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(guarded.broken());
  EXPECT_TRUE(guarded.lock().ok());
}

TEST(Guarded, NoValueReadsAsUnavailable) {
  Guarded<int> guarded(nullptr, "connection pool is unavailable");
  auto held = guarded.lock();
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error(), "connection pool is unavailable");
}

TEST(Guarded, OneHolderAtATime) {
  Guarded<int> guarded(std::make_shared<int>(0), "unavailable");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto held = guarded.lock();
        // Read and write are separate steps, so two holders at once would lose additions and the
        // total would fall short of 4 × 2000 = 8000.
        int v = **held;
        **held = v + 1;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(**guarded.lock(), 8000);
}

}  // namespace
}  // namespace tovra
