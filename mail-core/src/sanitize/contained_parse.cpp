#include "sanitize/html_worker_pool.hpp"
#include "sanitize/sanitize_html.hpp"

namespace tovra {

SanitizedHtml sanitize_html(std::string_view html, const RenderOptions& options) {
  std::optional<SanitizedHtml> parsed = sanitize_in_worker(html, options);
  if (parsed) return std::move(*parsed);
  return sanitized_as_text(html);
}

}  // namespace tovra
