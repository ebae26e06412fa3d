#include "engine/state/blocking_pool.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace tovra {
namespace {

// How long a thread without work waits before it ends.
constexpr auto kIdleLinger = std::chrono::seconds(10);

struct Job {
  std::function<void()> run;
  std::function<void()> cancel;
};

}  // namespace

// Lives as long as the pool or its last thread, whichever ends later.
struct BlockingPool::Shared {
  std::mutex mutex;
  std::condition_variable work;      // a job arrived, or the pool is stopping
  std::condition_variable finished;  // a thread ended
  std::deque<Job> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t max_threads = 1;
  bool stopping = false;
};

void BlockingPool::worker(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    ++shared->idle;
    bool woke = shared->work.wait_for(lock, kIdleLinger,
                                      [&] { return !shared->queue.empty() || shared->stopping; });
    --shared->idle;
    if (!woke || shared->queue.empty()) break;  // lingered long enough, or stopping with nothing to do
    Job job = std::move(shared->queue.front());
    shared->queue.pop_front();
    lock.unlock();
    job.run();
    job = {};  // release what the task captured before taking the lock again
    lock.lock();
  }
  --shared->threads;
  shared->finished.notify_all();
}

Error task_did_not_finish(std::string_view why) { return fail(std::string(kTaskDidNotFinish) + std::string(why)); }

BlockingPool::BlockingPool(std::size_t max_threads) : shared_(std::make_shared<Shared>()) {
  shared_->max_threads = max_threads == 0 ? 1 : max_threads;
}

BlockingPool::~BlockingPool() {
  std::deque<Job> cancelled;
  {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    cancelled.swap(shared_->queue);
    shared_->work.notify_all();
  }
  for (auto& job : cancelled) job.cancel();
  std::unique_lock lock(shared_->mutex);
  shared_->finished.wait(lock, [&] { return shared_->threads == 0; });
}

void BlockingPool::submit(std::function<void()> job, std::function<void()> cancel) {
  std::unique_lock lock(shared_->mutex);
  if (shared_->stopping) {
    lock.unlock();
    cancel();
    return;
  }
  shared_->queue.push_back(Job{std::move(job), std::move(cancel)});
  if (shared_->queue.size() > shared_->idle && shared_->threads < shared_->max_threads) {
    try {
      std::thread(worker, shared_).detach();
      ++shared_->threads;
    } catch (const std::system_error&) {
      // No new thread: a running one takes the job when it is free; with
      // none at all the job can never run.
      if (shared_->threads == 0) {
        Job orphan = std::move(shared_->queue.back());
        shared_->queue.pop_back();
        lock.unlock();
        orphan.cancel();
        return;
      }
    }
  }
  shared_->work.notify_one();
}

BlockingPool& blocking_pool() {
  static BlockingPool* pool = new BlockingPool();
  return *pool;
}

}  // namespace tovra
