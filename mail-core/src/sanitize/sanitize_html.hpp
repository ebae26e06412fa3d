#pragma once
// The only thing between a sender's markup and the reading pane: received
// HTML is parsed as an HTML5 fragment, cut down to an allow-list of elements
// and attributes, and written back out.

#include <cstdint>
#include <string>
#include <string_view>

#include "sanitize/render_options.hpp"

namespace tovra {

struct SanitizedHtml {
  std::string html;
  // The remote addresses of images removed because remote images were not
  // allowed, each counted once (blocked_images.hpp).
  unsigned blocked_images = 0;
  // `html` is the text of the input: under one line saying so when the
  // markup would have grown past kMaxOutputGrowth, kMaxShownElements or
  // kMaxShownListItems or ended its parse; alone when no HTML helper could
  // parse it (html_worker_pool.hpp says why).
  bool too_complex = false;
  // What the message's own images shown take of its image budget, each
  // animation's frames counted (image_source.hpp): the page's remote images
  // share what is left.
  std::uint64_t image_pixels = 0;
};

// The sanitised HTML of n bytes stays within kMaxOutputGrowth * n +
// kOutputAllowance bytes, besides the data: URLs of the message's own
// images; markup that a parser grows past that is shown as text.
inline constexpr std::size_t kMaxOutputGrowth = 4;
inline constexpr std::size_t kOutputAllowance = std::size_t{64} << 10;

// Elements the page lays out in a second or two; a body with more is shown
// as its text. The longest newsletters hold a few thousand. List items cost
// the page far more than other elements (each one renumbers those after it),
// and have a bound of their own.
inline constexpr std::size_t kMaxShownElements = 15'000;
inline constexpr std::size_t kMaxShownListItems = 5'000;

// The line above the text of a message whose markup was too complex.
inline constexpr std::string_view kTooComplexLine =
    "<p>The layout of this message is too complex to show; here is its text.</p>";

// Never fails: any text gives some (possibly empty) HTML. The parse runs in
// a helper process (html_worker_pool.hpp), so markup that makes the parser
// abort, run away or exhaust memory ends only that process; such a body
// comes back as sanitized_as_text(html).
SanitizedHtml sanitize_html(std::string_view html, const RenderOptions& options);

// The same parse in this process: for the helper itself, the fuzz targets
// and the benchmarks. Markup the parser cannot survive ends the process.
SanitizedHtml sanitize_html_in_process(std::string_view html, const RenderOptions& options);

// A body's text under kTooComplexLine, made without a parser.
SanitizedHtml sanitized_as_text(std::string_view html);

}  // namespace tovra
