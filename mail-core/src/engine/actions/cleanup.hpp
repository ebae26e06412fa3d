#pragma once
// Mailbox clean-up: six fixed server-side searches over one folder (old
// newsletters, no-reply notifications, large, read but unanswered, never
// opened, junk), each giving the messages the user may delete together.

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "engine/state/app_state.hpp"
#include "message/envelope.hpp"
#include "store/records.hpp"

namespace tovra {

struct CleanupOptions {
  std::int64_t older_than_days = 365;  // the age threshold of five rules
  std::uint32_t larger_than_mb = 5;    // the size threshold of "large", in MiB
};

struct CleanupRule {
  std::string id;
  std::string label;        // with the age text and size filled in
  std::string description;
  bool default_on = false;
  std::string criteria;     // IMAP SEARCH keys
};

// Each rule looks at no more than this many messages, the newest.
inline constexpr std::uint32_t kCleanupLimit = 5000;

// "{n} days" up to 329 days, else "{n} year(s)" rounded to whole years
// (at least one).
std::string cleanup_age_text(std::int64_t older_than_days);

// The six rules in their fixed order, with cut-off dates taken from now
// (Unix seconds). A threshold below 2 days searches from one day back; the
// never-opened rule always looks 365 days back.
std::vector<CleanupRule> cleanup_rules(const CleanupOptions& options, std::int64_t now);

struct CleanupGroup {
  CleanupRule rule;
  std::vector<Envelope> messages;  // newest first, at most kCleanupLimit
};

// Runs every rule in turn. A rule whose search fails is left out; when all
// of them fail the scan fails with the first failure's sentence, so an
// unreachable or paused account never passes for a clean one. POP3 is
// refused: it has no server-side search.
Result<std::vector<CleanupGroup>> scan_for_cleanup(AppState& state, const Account& account, const std::string& folder,
                                                   const CleanupOptions& options, std::int64_t now);

}  // namespace tovra
