#pragma once
// What one send pass did.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace tovra {

struct SendReport {
  std::uint64_t sent = 0;
  std::uint64_t failed = 0;   // failed deliveries, deleted accounts and damaged entries
  std::uint64_t waiting = 0;  // stalled, not yet due, paused, or in another pass's hands
  std::vector<std::string> problems;  // "{account name}: {failure}" per failed attempt

  bool operator==(const SendReport&) const = default;
};

// Keys sent, failed, waiting, problems.
json::Value send_report_json(const SendReport& report);

// "Sent {n}" with nothing failed; "Sent {n}, {failed} still waiting — {first
// problem}" when something failed; none when nothing happened.
std::optional<std::string> send_summary(const SendReport& report);

}  // namespace tovra
