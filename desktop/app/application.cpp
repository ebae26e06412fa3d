#include "application.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace tovra::desktop {

std::shared_ptr<AppState> ManagedState::register_state(std::shared_ptr<AppState> state) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!state_) {
    state_ = std::move(state);
    registered_.notify_all();
  }
  return state_;
}

std::shared_ptr<AppState> ManagedState::get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

std::shared_ptr<AppState> ManagedState::wait() const {
  std::unique_lock<std::mutex> lock(mutex_);
  registered_.wait(lock, [this] { return state_ != nullptr; });
  return state_;
}

void BackgroundWork::start(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++running_;
  }
  // The task is gone before the count drops, so nothing it holds outlives a
  // wait that has returned.
  auto run = [this, task = std::move(task)]() mutable {
    try {
      std::exchange(task, nullptr)();
    } catch (...) {
      // Background work has nobody to answer; what it reports, it reports itself.
    }
    finished();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();
  }
}

void BackgroundWork::finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

void BackgroundWork::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

Status ShellEvents::emit(std::string_view name, const json::Value& payload) {
  return shell_.emit_to_all(name, payload);
}

}  // namespace tovra::desktop
