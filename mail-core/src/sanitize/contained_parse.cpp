#include "sanitize/conversions.hpp"
#include "sanitize/html_worker_pool.hpp"
#include "sanitize/sanitize_html.hpp"

namespace tovra {

SanitizedHtml sanitize_html(std::string_view html, const RenderOptions& options) {
  WorkerParse parse = sanitize_in_worker(html, options);
  if (parse.parsed) return std::move(*parse.parsed);
  // Without a helper the markup is not to blame: the text is shown without
  // the line about its layout, and the program says what is wrong once.
  if (parse.no_helper) return {.html = plain_text_to_html(html_to_text(html)), .too_complex = true};
  return sanitized_as_text(html);
}

}  // namespace tovra
