/*
 * Finds the web processes running below this program, works out which window's page each one
 * draws, and picks out those that hold too much memory. The list of running processes feeds both
 * the pairing with window labels and the memory check. A pairing is inferred by elimination over
 * successive updates, so it can stay unknown for a while.
 */
#include "web_processes.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "common/process_usage.hpp"

namespace tovra::desktop {
namespace {

// The command name as the kernel keeps it: the first 15 bytes.
constexpr const char* kWebProcessName = "WebKitWebProces";

}  // namespace

std::size_t web_process_bound() {
  const char* given = std::getenv("TOVRA_WEB_PROCESS_MEGABYTES");
  if (given == nullptr) return kWebProcessBytes;
  char* end = nullptr;
  const unsigned long long megabytes = std::strtoull(given, &end, 10);
  // Trailing text such as "300MB" is refused whole, not read as 300.
  if (end == given || *end != '\0' || megabytes == 0) return kWebProcessBytes;
  // Capped before the shift so that it cannot overflow: "-1" wraps to a huge number in strtoull
  // and ends at kWebProcessBytes.
  return std::min<std::size_t>(kWebProcessBytes, static_cast<std::size_t>(std::min(megabytes, 1ULL << 20)) << 20);
}

void WebProcessOwners::update(const std::vector<pid_t>& running, const std::vector<std::string>& loaded) {
  // Ended processes go first, so that their windows count as without one below.
  std::erase_if(held_, [&running](const auto& entry) {
    return std::find(running.begin(), running.end(), entry.second) == running.end();
  });
  std::vector<std::string> without;
  for (const std::string& label : loaded) {
    if (!held_.contains(label)) without.push_back(label);
  }
  std::vector<pid_t> free;
  for (const pid_t pid : running) {
    if (!holder(pid)) free.push_back(pid);
  }
  // With 10 and 11 free for splash and main nothing is paired; once only 11 and main remain, main
  // gets 11.
  if (without.size() == 1 && free.size() == 1) held_[without.front()] = free.front();
}

std::optional<pid_t> WebProcessOwners::of(const std::string& label) const {
  auto found = held_.find(label);
  return found == held_.end() ? std::nullopt : std::optional<pid_t>(found->second);
}

std::optional<std::string> WebProcessOwners::holder(pid_t pid) const {
  for (const auto& [label, held] : held_) {
    if (held == pid) return label;
  }
  return std::nullopt;
}

std::vector<pid_t> running_web_processes() { return descendant_processes(getpid(), kWebProcessName); }

std::vector<pid_t> WebProcessSearch::look() {
  if (search_due_ || ++looks_ >= kLooksBetweenSearches) {
    search_due_ = false;
    looks_ = 0;
    found_.clear();
    for (const pid_t pid : running_web_processes()) {
      if (const std::optional<std::uint64_t> started = start_ticks(pid)) found_.push_back({pid, *started});
    }
  } else {
    // A reused pid has another start time, so it is dropped like one that ended.
    std::erase_if(found_, [](const Found& found) { return start_ticks(found.pid) != found.started; });
  }
  std::vector<pid_t> running;
  for (const Found& found : found_) running.push_back(found.pid);
  return running;
}

std::vector<std::pair<pid_t, std::size_t>> past_memory_bound(const std::vector<pid_t>& running, std::size_t bound) {
  std::vector<std::pair<pid_t, std::size_t>> past;
  for (const pid_t pid : running) {
    const std::size_t resident = resident_bytes(pid);
    if (resident > bound) past.emplace_back(pid, resident);
  }
  return past;
}

}  // namespace tovra::desktop
