#include "engine/state/account_work.hpp"

namespace tovra {

std::string still_busy(const std::string& account_name) {
  return account_name + " is still busy with an earlier request that its server has not answered";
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
    // Work begun before the change is not joined any more.
    std::erase_if(shared_, [&](const auto& entry) { return entry.first.first == account_id; });
  }
  stopped->pull();
}

std::shared_ptr<AccountWork::Sharing> AccountWork::share(const std::string& account_id, const std::string& what,
                                                         Done done) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<Sharing>& running = shared_[{account_id, what}];
  if (running) {
    running->waiting.push_back(std::move(done));
    return nullptr;
  }
  running = std::make_shared<Sharing>(Sharing{account_id, what, {std::move(done)}});
  return running;
}

void AccountWork::finish(const std::shared_ptr<Sharing>& sharing, const std::shared_ptr<const void>& outcome) {
  std::vector<Done> waiting;
  {
    std::lock_guard lock(mutex_);
    auto entry = shared_.find({sharing->account_id, sharing->what});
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

Result<AccountWork::Turn> AccountWork::take_turn(const std::string& account_id, const std::string& account_name) {
  std::unique_lock lock(mutex_);
  Lane& lane = lanes_[account_id];  // entries are never erased, so the reference stays good
  if (lane.busy) {
    if (lane.waiting >= kMostWaiting) return fail(still_busy(account_name));
    ++lane.waiting;
    const bool freed = freed_.wait_for(lock, patience_, [&] { return !lane.busy; });
    --lane.waiting;
    if (!freed) return fail(still_busy(account_name));
  }
  lane.busy = true;
  return Turn(this, account_id);
}

}  // namespace tovra
