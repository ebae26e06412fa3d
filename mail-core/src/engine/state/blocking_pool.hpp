#pragma once
// The pool for blocking work: every IMAP, POP3 and SMTP conversation runs on
// one of its threads while the caller waits for the result. A task that does
// not complete — it threw, or it was cancelled before it ran — gives the
// caller "the mail task did not finish: {}" with what happened; otherwise the
// task's own result comes back unchanged.
//
// Threads are started as tasks arrive (up to a limit; beyond it tasks queue)
// and end after a while without work, so a task may itself wait for another.
// A task that uses the shared state captures its own std::shared_ptr to it,
// so the state lives as long as the task runs.

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace tovra {

inline constexpr std::string_view kTaskDidNotFinish = "the mail task did not finish: ";

// "the mail task did not finish: {why}"
Error task_did_not_finish(std::string_view why);

// The waiting end of a spawned task.
template <class T>
class TaskHandle {
 public:
  explicit TaskHandle(std::future<Result<T>> future) : future_(std::move(future)) {}

  // Waits for the task and gives its result.
  Result<T> join() {
    try {
      return future_.get();
    } catch (const std::exception&) {
      return task_did_not_finish("the task was dropped without running");
    }
  }

 private:
  std::future<Result<T>> future_;
};

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 64);
  // Cancels the tasks still queued and waits for the running ones.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  template <class T>
  TaskHandle<T> spawn(std::function<Result<T>()> task) {
    auto promise = std::make_shared<std::promise<Result<T>>>();
    TaskHandle<T> handle(promise->get_future());
    submit(
        [promise, task = std::move(task)]() mutable {
          try {
            promise->set_value(task());
          } catch (const std::exception& e) {
            promise->set_value(task_did_not_finish(std::string("the task failed: ") + e.what()));
          } catch (...) {
            promise->set_value(task_did_not_finish("the task failed"));
          }
        },
        [promise] { promise->set_value(task_did_not_finish("the task was cancelled")); });
    return handle;
  }

  // Runs task on the pool and waits for it.
  template <class T>
  Result<T> run(std::function<Result<T>()> task) {
    return spawn<T>(std::move(task)).join();
  }

 private:
  struct Shared;
  static void worker(std::shared_ptr<Shared> shared);
  void submit(std::function<void()> job, std::function<void()> cancel);

  std::shared_ptr<Shared> shared_;
};

// The program's pool. It is never destroyed, so a conversation still running
// when the program ends does not hold up its exit.
BlockingPool& blocking_pool();

}  // namespace tovra
