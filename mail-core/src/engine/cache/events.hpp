#pragma once
// The `events` table: calendar events as JSON, per account.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

struct EventRow {
  std::string uid;
  std::string json;  // one Event as compact JSON
  std::int64_t starts_at = 0;
  std::int64_t ends_at = 0;
};

// Replaces the account's stored events by `events`, in one transaction: all
// or nothing.
Status replace_account_events(CacheConnection& conn, std::string_view account_id,
                              const std::vector<EventRow>& events);

// The JSON of every stored event, of any account, that overlaps the closed
// window [from, to], by start time.
Result<std::vector<std::string>> events_in_window(CacheConnection& conn, std::int64_t from, std::int64_t to);

}  // namespace tovra
