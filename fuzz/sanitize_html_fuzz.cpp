// links: sanitize
// Feeds arbitrary bytes to the HTML sanitiser (and the text conversions) and
// checks the one promise that matters: when a browser parses the sanitiser's
// output again, it finds only allowed elements, allowed attributes and
// allowed link schemes; and nothing remote survives when it is blocked.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sanitize/conversions.hpp"
#include "sanitize/gumbo_fragment.hpp"
#include "sanitize/css_syntax.hpp"
#include "sanitize/html_policy.hpp"
#include "sanitize/readable_style.hpp"
#include "sanitize/sanitize_html.hpp"
#include "sanitize/url_scheme.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view output) {
  std::fprintf(stderr, "sanitiser output breaks its promise: %s\n%.*s\n", what, static_cast<int>(output.size()),
               output.data());
  std::abort();
}

void check_attribute(const std::string& element, const GumboAttribute& attribute, bool remote_allowed,
                     std::string_view output) {
  const std::string_view name = attribute.name;
  const bool link_extra = element == "a" && (name == "target" || name == "rel");
  if (!tovra::is_allowed_attribute(element, name) && !link_extra) fail("attribute outside the allow-list", output);
  if (tovra::is_url_attribute(name) && !tovra::passes_scheme_check(attribute.value)) {
    fail("address with a scheme outside the list", output);
  }
  if (element == "a" && name == "href" && tovra::url_scheme(attribute.value) == "data") fail("data: link", output);
  if (name == "style" && !remote_allowed && tovra::inspect_css_value(attribute.value).loads_resource) {
    fail("style fetches a resource while remote images are blocked", output);
  }
}

void check_output(std::string_view output, bool remote_allowed) {
  const tovra::GumboFragment parsed(output);
  std::vector<const GumboNode*> pending = {&parsed.root()};
  bool root = true;
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (node->type == GUMBO_NODE_COMMENT) fail("comment", output);
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboElement& element = node->v.element;
    if (!root) {
      if (element.tag_namespace != GUMBO_NAMESPACE_HTML) fail("foreign element", output);
      const std::string name = tovra::element_name(element);
      if (tovra::element_rule(name) != tovra::ElementRule::keep) fail("element outside the allow-list", output);
      for (unsigned i = 0; i < element.attributes.length; ++i) {
        check_attribute(name, *static_cast<const GumboAttribute*>(element.attributes.data[i]), remote_allowed, output);
      }
    }
    root = false;
    for (unsigned i = 0; i < element.children.length; ++i) {
      pending.push_back(static_cast<const GumboNode*>(element.children.data[i]));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  tovra::RenderOptions options;
  options.load_remote_images = (flags & 1) != 0;
  options.force_readable_colors = (flags & 2) != 0;
  if ((flags & 4) != 0) options.inline_images["a"] = "data:image/png;base64,AAAA";

  const tovra::SanitizedHtml result = tovra::sanitize_html(input, options);
  check_output(result.html, options.load_remote_images);

  (void)tovra::rewrite_style(input, options.load_remote_images, options.force_readable_colors);
  (void)tovra::html_to_text(input);
  (void)tovra::plain_text_to_html(input);
  return 0;
}
