/*
 * Turns an age and a size threshold into six IMAP searches and runs them one after another on one
 * folder. The rules are built first, from the options and the given time alone, and each
 * successful search then pairs its rule with the messages found. A failed search costs only its
 * own group unless every search fails.
 */
#include "engine/actions/cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/sync/search.hpp"

namespace tovra {
namespace {

constexpr std::int64_t kDaySeconds = 86'400;
constexpr std::int64_t kYearSeconds = 365 * kDaySeconds;
constexpr std::uint64_t kMebibyte = 1'048'576;

// "{} " filled from left to right.
std::string fill(std::string pattern, const std::vector<std::string>& values) {
  for (const std::string& value : values) {
    // Each search starts again from the beginning of the pattern, so a value must not itself
    // contain the placeholder. Surplus values are dropped, and placeholders without a value stay
    // in the text.
    const std::size_t at = pattern.find("{}");
    if (at == std::string::npos) break;
    pattern.replace(at, 2, value);
  }
  return pattern;
}

}  // namespace

std::string cleanup_age_text(std::int64_t older_than_days) {
  // 330 days is about 0.9 years and gives "1 year"; 547 days still rounds down to 1, and 548 gives
  // "2 years".
  if (older_than_days <= 329) return std::to_string(older_than_days) + " days";
  const double rounded = std::max(1.0, std::round(static_cast<double>(older_than_days) / 365.0));
  // As a double the int64 maximum becomes 2^63, one more than the type can hold, and casting that
  // back would be undefined. Hence the test is >= and not >.
  const std::int64_t years = rounded >= static_cast<double>(std::numeric_limits<std::int64_t>::max())
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : static_cast<std::int64_t>(rounded);
  return std::to_string(years) + " year" + (years == 1 ? "" : "s");
}

std::vector<CleanupRule> cleanup_rules(const CleanupOptions& options, std::int64_t now) {
  // Zero and negative ages become 1 as well, so the cut-off never lies after now.
  const std::int64_t days = options.older_than_days >= 2 ? options.older_than_days : 1;
  // Thresholds beyond the calendar saturate; the search date then falls back.
  std::int64_t span = 0;
  std::int64_t back = 0;
  if (__builtin_mul_overflow(days, kDaySeconds, &span) || __builtin_sub_overflow(now, span, &back)) {
    back = std::numeric_limits<std::int64_t>::min();
  }
  const std::string d = imap_search_date(back);
  const std::string y = imap_search_date(now - kYearSeconds);
  // The template argument widens the size to 64 bits before the multiplication, which would wrap
  // in 32 bits from 4096 MB on. 0 counts as 1, and 5 gives 5242880 bytes.
  const std::uint64_t size = std::max<std::uint64_t>(options.larger_than_mb, 1) * kMebibyte;
  const std::string age = cleanup_age_text(options.older_than_days);

  // IMAP search keys written side by side must all match, and OR is a prefix taking exactly two
  // keys. So n alternatives need n - 1 ORs: the noreply rule has four FROM keys behind three ORs,
  // and BEFORE applies to all of them.
  return {
      {"old-newsletters", fill("Newsletters and bulk mail older than {}", {age}),
       "Mail from a list or a mailing service. You can always resubscribe; you can't get the time back reading it.",
       true, "BEFORE " + d + " OR HEADER List-Id \"\" HEADER List-Unsubscribe \"\""},
      {"noreply", fill("No-reply notifications older than {}", {age}),
       "Receipts, alerts and confirmations from addresses that can't be written back to.", true,
       "BEFORE " + d + " OR FROM \"noreply\" OR FROM \"no-reply\" OR FROM \"donotreply\" FROM \"do-not-reply\""},
      {"large", fill("Anything over {} MB, older than {}", {std::to_string(options.larger_than_mb), age}),
       "The few messages using most of your quota. Save the attachments you want first.", false,
       "BEFORE " + d + " LARGER " + std::to_string(size)},
      {"unanswered", fill("Read but never replied to, older than {}", {age}),
       "You read it and moved on. A year later it is unlikely to need an answer.", false,
       "BEFORE " + d + " SEEN UNANSWERED"},
      {"never-opened", "Never opened, and over a year old",
       "Unread for a year. If it mattered, it would have been read by now.", false, "BEFORE " + y + " UNSEEN"},
      {"junk", fill("Already marked as junk, older than {}", {age}), "Mail the server already decided was spam.", false,
       "BEFORE " + d + " KEYWORD Junk"},
  };
}

Result<std::vector<CleanupGroup>> scan_for_cleanup(AppState& state, const Account& account, const std::string& folder,
                                                   const CleanupOptions& options, std::int64_t now) {
  if (account.incoming.kind == IncomingKind::pop3) {
    return fail("clean-up needs server-side search, which POP3 doesn't have");
  }
  std::vector<CleanupGroup> groups;
  std::optional<std::string> first_failure;
  for (CleanupRule& rule : cleanup_rules(options, now)) {
    auto found = search_on_server(state, account, folder, rule.criteria, kCleanupLimit);
    if (!found) {
      if (!first_failure) first_failure = found.error();
      continue;
    }
    std::vector<Envelope> messages = std::move(found).value();
    // Descending by date; the stable sort leaves messages with equal dates in the order the search
    // returned them.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Envelope& a, const Envelope& b) { return a.date > b.date; });
    // A search without matches still adds a group, with no messages. The rule is moved away here,
    // so its criteria must be used before this point.
    groups.push_back({std::move(rule), std::move(messages)});
  }
  // No groups therefore means that no search succeeded, not that nothing matched.
  if (groups.empty() && first_failure) return fail(*first_failure);
  return groups;
}

}  // namespace tovra
