#include "sanitize/stored_html.hpp"

#include <vector>

#include "sanitize/sanitize_html.hpp"

namespace tovra {
namespace {

RenderOptions stored_options(bool load_remote_images) {
  RenderOptions options;
  options.load_remote_images = load_remote_images;
  options.force_readable_colors = false;
  return options;
}

// Sanitised output escapes every "<" of text and of attribute values and
// writes attribute values between double quotes, which are escaped inside
// them: each "<img" followed by a blank or ">" starts an image tag, and
// the tag ends at the next ">".
std::size_t next_image_tag(std::string_view html, std::size_t from) {
  for (std::size_t at = html.find("<img", from); at != std::string_view::npos; at = html.find("<img", at + 1)) {
    const std::size_t after = at + 4;
    if (after < html.size() && (html[after] == ' ' || html[after] == '>')) return at;
  }
  return std::string_view::npos;
}

// The `src` of each image tag in order, empty where there is none.
std::vector<std::string_view> image_sources(std::string_view html) {
  std::vector<std::string_view> sources;
  for (std::size_t at = next_image_tag(html, 0); at != std::string_view::npos; at = next_image_tag(html, at + 1)) {
    const std::string_view tag = html.substr(at, html.find('>', at) - at);
    const std::size_t src = tag.find(" src=\"");
    if (src == std::string_view::npos) {
      sources.emplace_back();
      continue;
    }
    const std::size_t start = src + 6;
    sources.push_back(tag.substr(start, tag.find('"', start) - start));
  }
  return sources;
}

bool is_remote(std::string_view source) { return source.starts_with("http://") || source.starts_with("https://"); }

}  // namespace

std::string clean_stored_html(std::string_view html) { return sanitize_html(html, stored_options(true)).html; }

std::string stored_html_for_page(std::string_view html, bool load_remote_images) {
  if (load_remote_images) return clean_stored_html(html);
  // Both walks keep the same elements in the same order; only the remote
  // addresses differ, so the n-th image of one is the n-th of the other.
  const std::string kept = clean_stored_html(html);
  const std::vector<std::string_view> sources = image_sources(kept);
  std::string blocked = sanitize_html(html, stored_options(false)).html;
  std::string out;
  out.reserve(blocked.size());
  std::size_t copied = 0;
  std::size_t index = 0;
  for (std::size_t at = next_image_tag(blocked, 0); at != std::string::npos && index < sources.size();
       at = next_image_tag(blocked, at + 1), ++index) {
    if (!is_remote(sources[index])) continue;
    out.append(blocked, copied, at + 4 - copied);
    out += " data-remote-src=\"";
    out += sources[index];  // still escaped as the sanitiser wrote it
    out += '"';
    copied = at + 4;
  }
  out.append(blocked, copied, std::string::npos);
  return out;
}

}  // namespace tovra
