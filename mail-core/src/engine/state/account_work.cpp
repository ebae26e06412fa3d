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

AccountWork::~AccountWork() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  joined_changed_.notify_all();
  // What the watcher calls never owns this, so it is never the last owner.
  if (watcher_.joinable()) watcher_.join();
}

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

std::shared_ptr<AccountWork::Sharing> AccountWork::share(const WorkKey& key, Done done, Busy busy) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<Sharing>& running = shared_[key];
  if (!running) {
    running = std::make_shared<Sharing>(Sharing{key, {Sharer{std::move(done), nullptr}}});
    return running;
  }
  const bool watched = busy && !key.account_id.empty();
  running->waiting.push_back(Sharer{std::move(done), watched ? std::move(busy) : nullptr});
  if (watched) {
    if (!watcher_.joinable()) {
      try {
        watcher_ = std::thread([this] { watch_joined(); });
      } catch (const std::system_error&) {
        // No thread to be had: the joined caller waits for the outcome.
      }
    }
    joined_changed_.notify_all();
  }
  return nullptr;
}

void AccountWork::finish(const std::shared_ptr<Sharing>& sharing, const std::shared_ptr<const void>& outcome) {
  std::vector<Sharer> waiting;
  {
    std::lock_guard lock(mutex_);
    auto entry = shared_.find(sharing->key);
    if (entry != shared_.end() && entry->second == sharing) shared_.erase(entry);
    waiting.swap(sharing->waiting);
  }
  for (const Sharer& sharer : waiting) sharer.done(outcome);
}

std::optional<std::chrono::steady_clock::time_point> AccountWork::silent_at(const Lane& lane) const {
  if (!lane.busy || !lane.heard) return std::nullopt;
  return lane.heard->last() + patience_;
}

// Joined callers are answered here, since none of them waits on a thread of
// its own. The watcher sleeps until the first moment a watched account may
// have been silent for the patience, or until a turn is given or a caller
// joins.
void AccountWork::watch_joined() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(mutex_);
  while (!closing_) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    std::vector<std::pair<Busy, std::string>> told;
    for (auto& [key, sharing] : shared_) {
      auto& waiting = sharing->waiting;
      if (std::none_of(waiting.begin(), waiting.end(), [](const Sharer& s) { return bool(s.busy); })) continue;
      const Lane& lane = lanes_[key.account_id];
      const std::optional<Clock::time_point> silent = silent_at(lane);
      if (!silent) continue;  // woken again when a turn is given
      if (now < *silent) {
        next = std::min(next, *silent);
        continue;
      }
      std::erase_if(waiting, [&](Sharer& sharer) {
        if (!sharer.busy) return false;
        told.emplace_back(std::move(sharer.busy), still_busy(lane.name));
        return true;
      });
    }
    if (!told.empty()) {
      lock.unlock();
      for (const auto& [busy, sentence] : told) busy(sentence);
      lock.lock();
      continue;
    }
    if (next == Clock::time_point::max()) {
      joined_changed_.wait(lock);
    } else {
      joined_changed_.wait_until(lock, next);
    }
  }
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
    if (limits.begun && lane.changed_at > *limits.begun) return give_up(net::stopped());
    const Clock::time_point now = Clock::now();
    if (!lane.busy && lane.asking.front() == ticket) break;
    // Only a conversation whose server has sent nothing for the patience
    // makes the account busy: the callers queued behind work that is
    // hearing from its server wait their turn, however long it takes.
    const std::optional<Clock::time_point> silent = silent_at(lane);
    if (silent && now >= *silent) return give_up(fail(still_busy(account_name)));
    if (limits.deadline && now >= *limits.deadline) return give_up(fail(limits.too_late));
    Clock::time_point until = silent.value_or(Clock::time_point::max());
    if (limits.deadline) until = std::min(until, *limits.deadline);
    if (until == Clock::time_point::max()) {
      freed_.wait(lock);
    } else {
      freed_.wait_until(lock, until);
    }
  }
  lane.asking.pop_front();
  lane.busy = true;
  lane.heard = std::make_shared<net::HeardClock>();
  lane.name = account_name;
  joined_changed_.notify_all();  // the watcher of joined callers watches this turn now
  return Turn(this, account_id, lane.heard);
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
