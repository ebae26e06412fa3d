#pragma once
// The only thing between a sender's markup and the reading pane: received
// HTML is parsed as an HTML5 fragment, cut down to an allow-list of elements
// and attributes, and written back out.

#include <string>
#include <string_view>

#include "sanitize/render_options.hpp"

namespace tovra {

struct SanitizedHtml {
  std::string html;
  // Remote images removed because remote images were not allowed.
  unsigned blocked_images = 0;
};

// Never fails: any text gives some (possibly empty) HTML.
SanitizedHtml sanitize_html(std::string_view html, const RenderOptions& options);

}  // namespace tovra
