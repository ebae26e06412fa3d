#include "sanitize/stored_html.hpp"

#include "sanitize/readable_style.hpp"
#include "sanitize/sanitize_html.hpp"

namespace tovra {
namespace {

RenderOptions stored_options(bool load_remote_images) {
  RenderOptions options;
  options.load_remote_images = load_remote_images;
  options.keep_blocked_image_addresses = true;
  options.force_readable_colors = false;
  return options;
}

}  // namespace

// The account's own rich text is shown and kept with its style images as
// written, not held as a message's are for the page's image budget.
std::string clean_stored_html(std::string_view html) {
  return release_held_declarations(sanitize_html(html, stored_options(true)).html);
}

std::string stored_html_for_page(std::string_view html, bool load_remote_images) {
  return release_held_declarations(sanitize_html(html, stored_options(load_remote_images)).html);
}

}  // namespace tovra
