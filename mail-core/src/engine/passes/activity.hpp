#pragma once
// The `activity` event: the start and end of a send or receive pass, with the
// pass's summary and the number of queued messages, for every window.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "engine/state/event_sink.hpp"

namespace tovra {

struct ActivityEvent {
  std::string kind;  // "send" or "receive"
  bool running = false;
  std::optional<std::string> summary;  // none at the start of a pass
  std::uint64_t outbox = 0;
  // At the end of a receive pass: per account id, why it could not be
  // reached, and the ids of the accounts it reached. An account in neither
  // was not asked (paused, or added during the pass): what was known of it
  // still stands.
  std::optional<std::map<std::string, std::string>> account_problems;
  std::optional<std::vector<std::string>> accounts_reached;

  bool operator==(const ActivityEvent&) const = default;
};

// Keys kind, running, summary (left out when there is none), outbox, and
// account_problems and accounts_reached when the event carries them.
json::Value activity_json(const ActivityEvent& event);

// Broadcasts one `activity` event; a failed emit is ignored.
void emit_activity(EventSink& app, const ActivityEvent& event);

// How many entries the outbox lists now.
std::uint64_t outbox_count(const std::filesystem::path& config_dir);

}  // namespace tovra
