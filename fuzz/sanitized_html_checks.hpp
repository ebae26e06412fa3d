#pragma once
// What any HTML the reading pane receives must satisfy when a browser parses
// it again: only allowed elements, allowed attributes and allowed link
// schemes, no comments, and nothing remote when remote images are blocked;
// and sanitising it once more changes nothing. Shared by the fuzz targets
// whose output ends up in the reading pane; a broken promise prints the
// output and aborts, which libFuzzer reports.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sanitize/conversions.hpp"
#include "sanitize/css_syntax.hpp"
#include "sanitize/gumbo_fragment.hpp"
#include "sanitize/html_policy.hpp"
#include "sanitize/image_source.hpp"
#include "sanitize/readable_style.hpp"
#include "sanitize/render_options.hpp"
#include "sanitize/sanitize_html.hpp"
#include "sanitize/shadow_bound.hpp"
#include "sanitize/url_scheme.hpp"

namespace tovra::fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view output) {
  std::fprintf(stderr, "sanitised HTML breaks its promise: %s\n%.*s\n", what, static_cast<int>(output.size()),
               output.data());
  std::abort();
}

// Whether a property the style keeps is one of unbounded layout: the grid and
// mask families, reflections and column widths, in any vendor's spelling.
// Judged by the whole name, as the browser reads it: "column-width1p" is no
// property at all and lays nothing out.
inline bool unbounded_layout(std::string_view property) {
  const std::string_view name = tovra::without_vendor_prefix(property);
  for (const std::string_view family : {std::string_view("grid"), std::string_view("mask")}) {
    if (name == family || (name.starts_with(family) && name.substr(family.size()).starts_with('-'))) return true;
  }
  return name == "box-reflect" || name == "column-width";
}

// Whether a declaration the style keeps paints without bound: a filter, or a
// box shadow of more layers or longer lengths than its bounds allow.
inline bool unbounded_painting(std::string_view property, const std::string& value) {
  const std::string_view name = tovra::without_vendor_prefix(property);
  if (name == "filter" || name == "backdrop-filter") return true;
  return name == "box-shadow" && tovra::bounded_box_shadow(value) != value;
}

// The declarations of a style as written, split at each ";" outside
// parentheses.
inline std::vector<std::string_view> style_pieces(std::string_view style) {
  std::vector<std::string_view> pieces;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= style.size(); ++i) {
    if (i == style.size() || (style[i] == ';' && depth == 0)) {
      pieces.push_back(style.substr(start, i - start));
      start = i + 1;
    } else if (style[i] == '(') {
      ++depth;
    } else if (style[i] == ')') {
      depth = depth > 0 ? depth - 1 : 0;
    }
  }
  return pieces;
}

// No grid, reflection or mask, no column width, no filter or shadow past its
// bounds, and no data: image the page is not given, in a style as written.
inline void check_style(std::string_view style, std::string_view output) {
  for (const std::string_view piece : style_pieces(style)) {
    const auto declaration = tovra::parse_style_declaration(piece);
    if (!declaration) continue;
    const auto name = tovra::css_property_name(declaration->property);
    if (name && unbounded_layout(*name)) fail("a style of unbounded layout", output);
    if (name && unbounded_painting(*name, declaration->value)) fail("a style that paints without bound", output);
  }
  for (const std::string& url : tovra::inspect_css_value(style).urls) {
    if (tovra::url_scheme(url) == "data" && tovra::judge_image_data_url(url) != tovra::ImageVerdict::shown) {
      fail("a style image the page is not given", output);
    }
  }
}

inline void check_attribute(const std::string& element, const GumboAttribute& attribute, bool remote_allowed,
                            std::string_view output) {
  const std::string_view name = attribute.name;
  const bool link_extra = element == "a" && (name == "target" || name == "rel");
  if (!tovra::is_allowed_attribute(element, name) && !link_extra) fail("attribute outside the allow-list", output);
  if (tovra::is_url_attribute(name) && !tovra::passes_scheme_check(attribute.value)) {
    fail("address with a scheme outside the list", output);
  }
  if (element == "a" && name == "href" && tovra::url_scheme(attribute.value) == "data") fail("data: link", output);
  if (element == "img" && name == "src" && !remote_allowed) {
    const auto scheme = tovra::url_scheme(attribute.value);
    if (scheme == "http" || scheme == "https") fail("remote image while remote images are blocked", output);
  }
  if (name == "style" && !remote_allowed && tovra::inspect_css_value(attribute.value).loads_resource) {
    fail("style fetches a resource while remote images are blocked", output);
  }
  if (element == "img" && name == "src" && tovra::url_scheme(attribute.value) == "data" &&
      tovra::judge_image_data_url(attribute.value) != tovra::ImageVerdict::shown) {
    fail("an image the page is not given", output);
  }
  if (name == "style") check_style(attribute.value, output);
}

// Parses output as the front end does and walks every node of it.
inline void check_output(std::string_view output, bool remote_allowed) {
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

// The parsed tree written back the way the sanitiser writes what it keeps,
// but keeping everything: elements and attributes in order, text and values
// escaped, a line feed doubled right after <pre>.
inline std::string write_unfiltered(const GumboNode& root) {
  struct Frame {
    const GumboVector* children;
    unsigned next_child;
    std::string end_tag;
  };
  std::string out;
  bool after_pre_start = false;
  std::vector<Frame> frames = {{&root.v.element.children, 0, {}}};
  while (!frames.empty()) {
    Frame& frame = frames.back();
    if (frame.next_child == frame.children->length) {
      if (!frame.end_tag.empty()) {
        out += "</" + frame.end_tag + ">";
        after_pre_start = false;
      }
      frames.pop_back();
      continue;
    }
    const auto& node = *static_cast<const GumboNode*>(frame.children->data[frame.next_child++]);
    if (node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE) {
      const std::string name = tovra::element_name(node.v.element);
      out += "<" + name;
      const GumboVector& attributes = node.v.element.attributes;
      for (unsigned i = 0; i < attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
        out += std::string(" ") + attribute->name + "=\"" + tovra::escape_html(attribute->value) + "\"";
      }
      out += ">";
      after_pre_start = name == "pre";
      const bool is_void =
          name == "br" || name == "hr" || name == "img" || name == "wbr" || name == "col" || name == "area";
      if (!is_void) frames.push_back({&node.v.element.children, 0, name});
    } else if (node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE || node.type == GUMBO_NODE_CDATA) {
      const std::string_view text = node.v.text.text;
      if (text.empty()) continue;
      if (after_pre_start && text.front() == '\n') out += '\n';
      after_pre_start = false;
      out += tovra::escape_html(text);
    }
  }
  return out;
}

// Sanitising the output again with the same options removes and rewrites
// nothing: it gives exactly what the browser's parse of the output holds.
// (That parse may move nodes, e.g. an <a> inside an <a> or text inside a
// <table>; check_output judges the moved tree, so this compares with it.)
inline void check_resanitizes_unchanged(std::string_view output, const tovra::RenderOptions& options) {
  const std::string reparsed = write_unfiltered(tovra::GumboFragment(output).root());
  const tovra::SanitizedHtml again = tovra::sanitize_html(output, options);
  if (again.html != reparsed) {
    std::fprintf(stderr, "as parsed:\n%s\nsanitised again:\n%s\n", reparsed.c_str(), again.html.c_str());
    fail("sanitising it again changes it", output);
  }
}

}  // namespace tovra::fuzz
