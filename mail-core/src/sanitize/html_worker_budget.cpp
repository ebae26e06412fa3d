#include "sanitize/html_worker_budget.hpp"

#include <algorithm>
#include <string_view>

#include "sanitize/sanitize_html.hpp"

namespace tovra {
namespace {

// The sanitised build runs a few times slower.
#if TOVRA_ADDRESS_SANITIZER
constexpr int kSlowdown = 4;
#else
constexpr int kSlowdown = 1;
#endif

// A byte of markup becomes at most this many of text written as HTML (a
// quotation mark written as "&quot;", a line break as "<br>\n").
constexpr std::size_t kTextGrowth = 8;

// The reply's own fields and lengths.
constexpr std::size_t kReplyFields = 1024;

// The shortest markup that shows one of the message's images: each such
// element is written with the whole data: URL of its image.
constexpr std::size_t kShortestImage = std::string_view("<img src=cid:a>").size();

}  // namespace

std::chrono::milliseconds parse_time_budget(std::size_t html_bytes) {
  const auto megabytes = static_cast<std::int64_t>(html_bytes >> 20);
  return std::chrono::milliseconds(kSlowdown * (5'000 + 1'000 * megabytes));
}

unsigned parse_cpu_seconds(std::size_t html_bytes) {
  const auto budget = parse_time_budget(html_bytes).count();
  return static_cast<unsigned>((budget + 999) / 1000 + 1);
}

std::size_t max_reply_bytes(std::size_t html_bytes, const RenderOptions& options) {
  std::size_t largest_image = 0;
  for (const auto& [id, url] : options.inline_images) largest_image = std::max(largest_image, url.size());
  const std::size_t images = std::min(kMaxShownElements, html_bytes / kShortestImage + 1) * largest_image;
  const std::size_t markup = kMaxOutputGrowth * html_bytes + kOutputAllowance;
  const std::size_t text = kTooComplexLine.size() + kTextGrowth * html_bytes + kOutputAllowance;
  return std::max(markup, text) + images + kReplyFields;
}

}  // namespace tovra
