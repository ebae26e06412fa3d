// links: message-render
// A received message of arbitrary bytes rendered for the reading pane: it
// must never crash or leak, and the HTML it gives must be safe to show, with
// nothing remote in it when remote images are blocked. HTML from the
// message's own body is sanitised, so sanitising it again must change
// nothing; the `mail-plain` form of a text body is built by escaping and
// only has to pass the same checks.
//
// The first byte chooses the options (bit 0: remote images allowed, bit 1:
// readable colours forced); the rest is the raw message.

#include <cstdint>
#include <string_view>

#include "common/json.hpp"
#include "message/render/render.hpp"
#include "sanitized_html_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);

  tovra::RenderOptions options;
  options.load_remote_images = (flags & 1) != 0;
  options.force_readable_colors = (flags & 2) != 0;

  const tovra::MessageView view = tovra::render_message(raw, options);
  tovra::fuzz::check_output(view.html, options.load_remote_images);
  if (!view.html.starts_with("<div class=\"mail-plain\">") && !view.html.starts_with(tovra::kTooComplexLine)) {
    // The inline images are already data: addresses in the output, so the
    // second pass needs none of them.
    tovra::fuzz::check_resanitizes_unchanged(view.html, options);
  }
  (void)tovra::json::compact(tovra::serialize_message_view(view));
  return 0;
}
