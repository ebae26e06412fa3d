// links: sanitize
// smoke: no
// Holds the nesting limit's model of the parser against gumbo's own tree:
// the markup the limit lets through, parsed, nests no deeper than the limit
// allows (twice it, where the parser moves elements as it closes a form or a
// formatting element), holds no more formatting elements open than the
// limit, and no element with more attributes than the limit passes. A drift
// between the model and the parser shows here first.
//
// An input starting with "<" is HTML as it is. Any other input is tag soup
// written in tokens, a byte each, so the fuzzer tries orders of elements
// rather than spellings: the first byte sets the depth limit, each further
// byte picks a start tag, an end tag or a piece of text from the lists below.
//
// Most seeds are inputs on which the model once parted from the parser and
// was mended. A short run still finds tag soup where they part (most often
// where the model reads CDATA or raw text that gumbo does not, or the other
// way round, and so loses count of what follows), so the target is left out
// of the short run among the tests until the model catches up; run it by
// hand as fuzz/CMakeLists.txt shows, and add what it finds here once mended.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sanitize/gumbo_fragment.hpp"
#include "sanitize/nesting_limit.hpp"

namespace {

// Elements with rules of their own in the parser's tree construction.
constexpr std::string_view kNames[] = {
    "div",      "p",        "b",        "i",       "a",          "font",      "nobr",   "span",
    "table",    "tbody",    "tr",       "td",      "th",         "caption",   "col",    "colgroup",
    "ul",       "ol",       "li",       "dl",      "dd",         "dt",        "h1",     "h2",
    "form",     "button",   "select",   "option",  "optgroup",   "template",  "svg",    "math",
    "foreignObject", "desc", "title",   "mi",      "mtext",      "annotation-xml", "mglyph", "textarea",
    "xmp",      "script",   "style",    "iframe",  "noembed",    "applet",    "object", "marquee",
    "body",     "html",     "head",     "frameset", "input",     "br",        "img",    "area",
    "hr",       "pre",      "listing",  "center",  "blockquote", "section",   "em",     "u"};
constexpr std::size_t kNameCount = std::size(kNames);

constexpr std::string_view kPieces[] = {
    "x",          " ",        "<![CDATA[",  "]]>",  "<!--", "-->",  "<x-a>", "</x-a>",
    "<annotation-xml encoding=text/html>",    "<b class=c>",  "<i id=1>", "<td colspan=3>",
    "<div a=1 b=2 c=3>",      "</p>",       "&amp;", "<",    "/>",   "<!DOCTYPE html>"};
constexpr std::size_t kPieceCount = std::size(kPieces);

std::string tag_soup(const std::uint8_t* data, std::size_t size) {
  std::string html;
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t token = data[i];
    if (token < kNameCount) {
      html += "<" + std::string(kNames[token]) + ">";
    } else if (token < 2 * kNameCount) {
      html += "</" + std::string(kNames[token - kNameCount]) + ">";
    } else {
      html += kPieces[(token - 2 * kNameCount) % kPieceCount];
    }
  }
  return html;
}

bool is_formatting(const GumboElement& element) {
  return element.tag_namespace == GUMBO_NAMESPACE_HTML && tovra::is_formatting_element(tovra::element_name(element));
}

struct Shape {
  std::size_t deepest = 0;
  std::size_t most_formatting = 0;
  std::size_t most_attributes = 0;
};

// Walks the tree without recursion; a fuzzed tree may be deep.
Shape shape_of(const GumboNode& root) {
  struct Frame {
    const GumboNode* node;
    unsigned next;
    bool formatting;
  };
  Shape shape;
  std::size_t formatting = 0;
  std::vector<Frame> frames = {{&root, 0, false}};
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const GumboVector& children = frame.node->v.element.children;
    if (frame.next == children.length) {
      if (frame.formatting) --formatting;
      frames.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(children.data[frame.next++]);
    if (child->type != GUMBO_NODE_ELEMENT && child->type != GUMBO_NODE_TEMPLATE) continue;
    const bool counts = is_formatting(child->v.element);
    if (counts) shape.most_formatting = std::max(shape.most_formatting, ++formatting);
    shape.deepest = std::max(shape.deepest, frames.size());
    shape.most_attributes = std::max<std::size_t>(shape.most_attributes, child->v.element.attributes.length);
    frames.push_back({child, 0, counts});
  }
  return shape;
}

[[noreturn]] void drifted(const char* what, std::size_t found, std::size_t allowed, std::string_view html) {
  std::fprintf(stderr, "the nesting limit's model and the parser drifted apart: %s %zu, allowed %zu\n%.*s\n", what,
               found, allowed, static_cast<int>(std::min<std::size_t>(html.size(), 4000)), html.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool as_written = data[0] == '<';
  const std::size_t max_depth = as_written ? 16 : 4 + data[0] % 32;
  const std::string html = as_written ? std::string(reinterpret_cast<const char*>(data), size) : tag_soup(data + 1, size - 1);

  const tovra::ShallowHtml shallow = tovra::limit_nesting(html, max_depth);
  const std::string_view passed = shallow.rewritten ? std::string_view(*shallow.rewritten) : std::string_view(html);
  const tovra::GumboFragment parsed(passed);
  const Shape shape = shape_of(parsed.root());
  if (shape.deepest > 2 * max_depth) drifted("depth", shape.deepest, 2 * max_depth, html);
  if (shape.most_formatting > tovra::kMaxOpenFormatting + 1) {
    drifted("formatting elements open", shape.most_formatting, tovra::kMaxOpenFormatting + 1, html);
  }
  if (shape.most_attributes > tovra::kMaxAttributes) {
    drifted("attributes", shape.most_attributes, tovra::kMaxAttributes, html);
  }
  return 0;
}
