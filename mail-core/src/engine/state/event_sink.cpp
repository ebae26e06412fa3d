/*
 * Appends each emitted event to a vector and hands out a copy of it, both under one mutex.
 */
#include "engine/state/event_sink.hpp"

namespace tovra {

Status CollectingEventSink::emit(std::string_view name, const json::Value& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back(Emitted{std::string(name), payload});
  return {};
}

std::vector<CollectingEventSink::Emitted> CollectingEventSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

}  // namespace tovra
