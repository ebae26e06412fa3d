#include "sanitize/stored_html.hpp"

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

std::string clean_stored_html(std::string_view html) { return sanitize_html(html, stored_options(true)).html; }

std::string stored_html_for_page(std::string_view html, bool load_remote_images) {
  return sanitize_html(html, stored_options(load_remote_images)).html;
}

}  // namespace tovra
