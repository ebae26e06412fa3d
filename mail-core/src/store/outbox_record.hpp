#pragma once
// One queued outgoing message: its metadata and the file record pairing it
// with the raw message.

#include <cstdint>
#include <string>
#include <vector>

namespace tovra {

struct Queued {
  std::string id;  // out_ identifier, also the base name of the entry's file
  std::string account_id;
  std::string account_name;
  std::string subject;
  std::vector<std::string> to;
  std::int64_t queued_at = 0;
  std::uint32_t attempts = 0;  // failed deliveries since queueing or the last retry
  std::string last_error;
  std::int64_t next_attempt_at = 0;
  bool stalled = false;  // five failures in a row: waits until retried
  bool automatic = false;

  bool operator==(const Queued&) const = default;
};

struct Entry {
  Queued meta;
  std::string raw;  // the RFC 5322 bytes as standard Base64

  bool operator==(const Entry&) const = default;
};

// Failures in a row that stall an entry.
inline constexpr std::uint32_t kStallAfterFailures = 5;

// Seconds to wait after the n-th failure in a row: 60 * 2^min(n, 4).
std::int64_t retry_delay_seconds(std::uint32_t failures);

// One failed delivery at now: attempts + 1, the error kept, the next attempt
// by the retry schedule, stalled from the fifth failure on.
void apply_send_failure(Queued& meta, std::string error, std::int64_t now);

// A retry: due at now, no attempts, no error, not stalled.
void apply_reset(Queued& meta, std::int64_t now);

}  // namespace tovra
