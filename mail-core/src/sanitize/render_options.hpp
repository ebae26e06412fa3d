#pragma once
// What rendering a received message may do. Message rendering builds it per
// message; the sanitiser and the colour rules only read it.

#include <map>
#include <string>

namespace tovra {

struct RenderOptions {
  // Lower-case content id without angle brackets -> `data:` URL of that image part.
  std::map<std::string, std::string> inline_images;
  // Remote (http, https) images may stay in the HTML.
  bool load_remote_images = false;
  // A remote image not loaded keeps its address in `data-remote-src`, which
  // loads nothing, so an editor showing it can give the address back.
  bool keep_blocked_image_addresses = false;
  // Rewrite text and background colours so text stays readable on the white page.
  bool force_readable_colors = true;
};

}  // namespace tovra
