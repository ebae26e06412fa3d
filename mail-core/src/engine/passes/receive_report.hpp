#pragma once
// What one receive pass found.

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace tovra {

struct ReceiveReport {
  std::uint64_t new_messages = 0;    // new to the cache and unread
  std::uint64_t fetched = 0;         // new to the cache, read or not
  std::uint64_t queued_replies = 0;  // automatic replies queued
  std::vector<std::string> problems;  // "{account name}: {failure}" per Inbox not synchronised

  bool operator==(const ReceiveReport&) const = default;
};

// Keys new_messages, fetched, queued_replies, problems.
json::Value receive_report_json(const ReceiveReport& report);

// "1 new message", "{n} new messages", "Up to date · {n} message(s) fetched"
// or "Up to date", then " · {n} auto-reply queued" and " · couldn't reach
// {first problem}" where they apply.
std::string receive_summary(const ReceiveReport& report);

}  // namespace tovra
