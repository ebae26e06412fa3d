#include "engine/state/account_work.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace tovra {

std::string still_busy(const std::string& account_name) {
  return account_name + " is still busy with an earlier request that its server has not answered";
}

// Kept apart from the rest, so that an account's queue threads hold this
// alone: the jobs themselves keep what they use alive.
struct AccountWork::Queue {
  struct Lane {
    std::deque<std::function<void()>> waiting;
    std::size_t running = 0;
  };
  std::mutex mutex;
  std::map<std::string, Lane> lanes;  // an account is here while a thread of it runs
  std::size_t threads = 0;

  // Takes the account's jobs one after another until none waits.
  static void run(const std::shared_ptr<Queue>& queue, const std::string& account_id) {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(queue->mutex);
        auto lane = queue->lanes.find(account_id);
        if (lane->second.waiting.empty()) {
          if (--lane->second.running == 0) queue->lanes.erase(lane);
          --queue->threads;
          return;
        }
        job = std::move(lane->second.waiting.front());
        lane->second.waiting.pop_front();
      }
      try {
        job();
      } catch (...) {
        // A job answers its callers itself; nothing is left to tell here.
      }
    }
  }
};

AccountWork::AccountWork(std::chrono::milliseconds patience)
    : patience_(patience), queues_(std::make_shared<Queue>()) {}

std::uint64_t AccountWork::mark() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

std::shared_ptr<net::StopSignal> AccountWork::signal(const std::string& account_id,
                                                     std::optional<std::uint64_t> begun) {
  std::lock_guard lock(mutex_);
  Lane& lane = lanes_[account_id];
  if (begun && lane.changed_at > *begun) return nullptr;
  return lane.stop;
}

bool AccountWork::changed_since(const std::string& account_id, std::optional<std::uint64_t> begun) const {
  std::lock_guard lock(mutex_);
  auto lane = lanes_.find(account_id);
  return begun && lane != lanes_.end() && lane->second.changed_at > *begun;
}

void AccountWork::end(const std::string& account_id) {
  std::shared_ptr<net::StopSignal> stopped;
  {
    std::lock_guard lock(mutex_);
    Lane& lane = lanes_[account_id];
    lane.changed_at = ++changes_;
    stopped = std::exchange(lane.stop, std::make_shared<net::StopSignal>());
    // Work begun before the change is not joined any more; its sharers are
    // still told how it ended.
    std::erase_if(shared_, [&](const auto& entry) {
      return entry.first.account_id.empty() || entry.first.account_id == account_id;
    });
  }
  stopped->pull();
  freed_.notify_all();  // those waiting for the account's turn see the change
}

std::shared_ptr<AccountWork::Sharing> AccountWork::share(const WorkKey& key, Done done) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<Sharing>& running = shared_[key];
  if (running) {
    running->waiting.push_back(std::move(done));
    return nullptr;
  }
  running = std::make_shared<Sharing>(Sharing{key, {std::move(done)}});
  return running;
}

void AccountWork::finish(const std::shared_ptr<Sharing>& sharing, const std::shared_ptr<const void>& outcome) {
  std::vector<Done> waiting;
  {
    std::lock_guard lock(mutex_);
    auto entry = shared_.find(sharing->key);
    if (entry != shared_.end() && entry->second == sharing) shared_.erase(entry);
    waiting.swap(sharing->waiting);
  }
  for (const Done& done : waiting) done(outcome);
}

AccountWork::Turn::~Turn() {
  if (!owner_) return;
  {
    std::lock_guard lock(owner_->mutex_);
    owner_->lanes_[account_id_].busy = false;
  }
  owner_->freed_.notify_all();
}

Result<AccountWork::Turn> AccountWork::take_turn(const std::string& account_id, const std::string& account_name,
                                                 const TurnLimits& limits) {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(mutex_);
  Lane& lane = lanes_[account_id];  // entries are never erased, so the reference stays good
  const std::uint64_t ticket = ++tickets_;
  lane.asking.push_back(ticket);
  auto give_up = [&](Error why) -> Result<Turn> {
    std::erase(lane.asking, ticket);
    freed_.notify_all();  // the one behind may be first now
    return why;
  };
  for (;;) {
    if (limits.begun && lane.changed_at > *limits.begun) return give_up(fail(std::string(net::kStopped)));
    const Clock::time_point now = Clock::now();
    if (!lane.busy && lane.asking.front() == ticket) break;
    // Only a conversation that has held the turn for the patience makes the
    // account busy: the callers queued behind healthy work wait their turn.
    if (lane.busy && now - lane.held_since >= patience_) return give_up(fail(still_busy(account_name)));
    if (limits.deadline && now >= *limits.deadline) return give_up(fail(limits.too_late));
    Clock::time_point until = lane.busy ? lane.held_since + patience_ : Clock::time_point::max();
    if (limits.deadline) until = std::min(until, *limits.deadline);
    if (until == Clock::time_point::max()) {
      freed_.wait(lock);
    } else {
      freed_.wait_until(lock, until);
    }
  }
  lane.asking.pop_front();
  lane.busy = true;
  lane.held_since = Clock::now();
  return Turn(this, account_id);
}

void AccountWork::queue(const std::string& account_id, std::function<void()> job) {
  std::shared_ptr<Queue> queue = queues_;
  {
    std::lock_guard lock(queue->mutex);
    Queue::Lane& lane = queue->lanes[account_id];
    lane.waiting.push_back(std::move(job));
    if (lane.running >= kAtOnce) return;  // a running thread of the account takes it in turn
    ++lane.running;
    ++queue->threads;
  }
  try {
    std::thread([queue, account_id] { Queue::run(queue, account_id); }).detach();
  } catch (const std::system_error&) {
    Queue::run(queue, account_id);  // no thread to be had: the queue is worked through here
  }
}

std::size_t AccountWork::queue_threads() const {
  std::lock_guard lock(queues_->mutex);
  return queues_->threads;
}

}  // namespace tovra
