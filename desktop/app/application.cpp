#include "application.hpp"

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

Status ShellEvents::emit(std::string_view name, const json::Value& payload) {
  return shell_.emit_to_all(name, payload);
}

}  // namespace tovra::desktop
