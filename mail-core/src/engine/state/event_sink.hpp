#pragma once
// Where the engine's events go: the desktop program broadcasts them to every
// window; other users collect them or drop them. A failed emit is ignored by
// the engine — nothing is retried or logged.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace tovra {

inline constexpr std::string_view kActivityEvent = "activity";
inline constexpr std::string_view kMailArrivedEvent = "mail-arrived";

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual Status emit(std::string_view name, const json::Value& payload) = 0;
};

// Keeps every event it is given, in order; safe to use from several threads.
class CollectingEventSink : public EventSink {
 public:
  struct Emitted {
    std::string name;
    json::Value payload;
  };

  Status emit(std::string_view name, const json::Value& payload) override;
  std::vector<Emitted> events() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Emitted> events_;
};

}  // namespace tovra
