// links: sanitize
// Feeds arbitrary bytes to the HTML sanitiser (and the text conversions) and
// checks the one promise that matters: when a browser parses the sanitiser's
// output again, it finds only allowed elements, allowed attributes and
// allowed link schemes; and nothing remote survives when it is blocked.
// The parse runs in the HTML helper process, as it does for mail: markup on
// which the parser itself aborts (three of the seeds) comes back as its text.

#include <cstdint>
#include <string_view>

#include "sanitize/conversions.hpp"
#include "sanitize/readable_style.hpp"
#include "sanitize/sanitize_html.hpp"
#include "sanitized_html_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  tovra::RenderOptions options;
  options.load_remote_images = (flags & 1) != 0;
  options.force_readable_colors = (flags & 2) != 0;
  // A whole PNG of one pixel.
  if ((flags & 4) != 0) {
    options.inline_images["a"] =
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
  }

  const tovra::SanitizedHtml result = tovra::sanitize_html(input, options);
  tovra::fuzz::check_output(result.html, options.load_remote_images);
  // Markup grown too far comes back as its text, written as plain text is.
  if (!result.too_complex) tovra::fuzz::check_resanitizes_unchanged(result.html, options);

  (void)tovra::rewrite_style(input, options.load_remote_images, options.force_readable_colors);
  (void)tovra::html_to_text(input);
  (void)tovra::plain_text_to_html(input);
  return 0;
}
