/*
 * Runs tasks on the pool's threads and checks that the caller gets back either the task's own
 * result or a sentence saying why it did not finish. run() waits for the result at once, while
 * spawn() gives a handle whose join() waits later, even after the pool is gone. The last test is
 * apart from the pool: it checks that the collecting sink keeps events in the order they were
 * emitted.
 */
#include "engine/state/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include "engine/state/event_sink.hpp"

namespace tovra {
namespace {

TEST(BlockingPool, TaskResultComesBackUnchanged) {
  BlockingPool pool;
  auto ok = pool.run<std::string>([] { return Result<std::string>(std::string("done")); });
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "done");

  // An error the task returns comes back word for word; the "did not finish" opening is kept for
  // tasks that threw or were cancelled.
  auto refused = pool.run<std::string>([]() -> Result<std::string> { return fail("could not reach x:993 — refused"); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "could not reach x:993 — refused");

  auto status = pool.run<std::monostate>([] { return Result<std::monostate>(std::monostate{}); });
  EXPECT_TRUE(status.ok());
}

TEST(BlockingPool, TaskThatDoesNotCompleteIsReported) {
  BlockingPool pool;
  auto thrown = pool.run<int>([]() -> Result<int> { throw std::runtime_error("socket vanished"); });
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error(), "the mail task did not finish: the task failed: socket vanished");

  // An int carries no what(), so the sentence ends without a reason.
  auto odd = pool.run<int>([]() -> Result<int> { throw 42; });
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error(), "the mail task did not finish: the task failed");

  auto after = pool.run<int>([] { return Result<int>(7); });
  ASSERT_TRUE(after.ok()) << "the pool goes on after a failed task";
}

TEST(BlockingPool, QueuedTasksAreCancelledWhenThePoolStops) {
  // The optional lets the test destroy the pool at a chosen moment while both handles live on.
  std::optional<BlockingPool> pool(std::in_place, 1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  auto running = pool->spawn<int>([&started, released] {
    started.set_value();
    released.wait();
    return Result<int>(1);
  });
  // Without this wait the stop could find the first task still queued and cancel it too.
  started.get_future().wait();
  auto queued = pool->spawn<int>([] { return Result<int>(2); });  // only one thread: waits in the queue

  // Destroying the pool waits for the running task, which waits for the release below; done on
  // this thread, it would block for good.
  std::thread stopper([&] { pool.reset(); });
  // Joined before the release, so the queued task has to be cancelled while the other still runs.
  auto cancelled = queued.join();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), "the mail task did not finish: the task was cancelled");
  release.set_value();
  stopper.join();
  auto finished = running.join();
  ASSERT_TRUE(finished.ok()) << "a running task is waited for";
  EXPECT_EQ(*finished, 1);
}

TEST(BlockingPool, TaskMayWaitForAnotherTask) {
  BlockingPool pool;
  auto outer = pool.run<int>([&pool] {
    // The outer task keeps its thread while it waits, so the inner one needs another: 20 comes
    // back and becomes 21.
    auto inner = pool.run<int>([] { return Result<int>(20); });
    if (!inner) return inner;
    return Result<int>(*inner + 1);
  });
  ASSERT_TRUE(outer.ok()) << outer.error();
  EXPECT_EQ(*outer, 21);
}

TEST(BlockingPool, ManyTasksAtOnce) {
  BlockingPool pool(4);
  std::vector<TaskHandle<int>> handles;
  for (int i = 0; i < 100; ++i) handles.push_back(pool.spawn<int>([i] { return Result<int>(i * i); }));
  for (int i = 0; i < 100; ++i) {
    // Joined by index, whatever order the four threads finish in: handle 7 has to give 49.
    auto r = handles[i].join();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, i * i);
  }
}

TEST(EventSink, CollectsEventsInOrder) {
  CollectingEventSink sink;
  EventSink& as_sink = sink;
  ASSERT_TRUE(as_sink.emit(kActivityEvent, json::Value{{"kind", "send"}, {"running", true}}).ok());
  ASSERT_TRUE(as_sink.emit(kMailArrivedEvent, json::Value(3)).ok());
  auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "activity");
  EXPECT_EQ(json::compact(events[0].payload), R"({"kind":"send","running":true})");
  EXPECT_EQ(events[1].name, "mail-arrived");
  EXPECT_EQ(events[1].payload, json::Value(3));
}

}  // namespace
}  // namespace tovra
