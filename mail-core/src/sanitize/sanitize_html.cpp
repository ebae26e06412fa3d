#include "sanitize/sanitize_html.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "sanitize/conversions.hpp"
#include "sanitize/gumbo_fragment.hpp"
#include "sanitize/html_policy.hpp"
#include "sanitize/nesting_limit.hpp"
#include "sanitize/url_scheme.hpp"

namespace tovra {
namespace {

bool is_void(std::string_view element) {
  return element == "br" || element == "hr" || element == "img" || element == "wbr" || element == "col" ||
         element == "area";
}

// Kept elements that sit inside a line of text: a word goes on through them.
// Every other one (blocks, line breaks, images) lets a line break anyway.
bool is_inline(std::string_view element) {
  static constexpr std::string_view kInline[] = {
      "a",   "abbr", "acronym", "b",    "bdi", "bdo",   "cite",  "code",  "data",   "del",    "dfn", "em",
      "font", "i",   "ins",     "kbd",  "mark", "q",    "rp",    "rt",    "rtc",    "ruby",   "s",   "samp",
      "small", "span", "strike", "strong", "sub", "sup", "time", "tt",    "u",      "var"};
  return std::find(std::begin(kInline), std::end(kInline), element) != std::end(kInline);
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += escape_html(value);
  out += '"';
}

// Walks the parsed tree without recursion (a message may nest elements as
// deeply as it likes) and writes the allowed part of it.
class FragmentWriter {
 public:
  FragmentWriter(const RenderOptions& options, unsigned& blocked_images)
      : options_(options), blocked_images_(blocked_images) {}

  // Writes the allowed part of one parsed piece after what came before.
  void write(const GumboNode& root) {
    frames_.push_back({&root.v.element.children, 0, {}});
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.next_child == frame.children->length) {
        if (!frame.end_tag.empty()) {
          emit_end_tag(frame.end_tag);
          --depth_;
        }
        frames_.pop_back();
        continue;
      }
      const auto* child = static_cast<const GumboNode*>(frame.children->data[frame.next_child++]);
      visit(*child);
    }
  }

  std::string take() { return std::move(out_); }

 private:
  struct Frame {
    const GumboVector* children;
    unsigned next_child;
    std::string end_tag;  // empty when the element is unwrapped
  };

  void visit(const GumboNode& node) {
    switch (node.type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA: emit_text(node.v.text.text); break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: visit_element(node.v.element); break;
      default: break;  // comments, the document node
    }
  }

  void visit_element(const GumboElement& element) {
    // Foreign (SVG, MathML) content never reaches here except inside svg or
    // math, which go with everything in them; anything else foreign goes too.
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return;
    const std::string name = element_name(element);
    switch (element_rule(name)) {
      case ElementRule::remove_with_content: return;
      case ElementRule::unwrap: frames_.push_back({&element.children, 0, {}}); return;
      case ElementRule::keep: break;
    }
    const bool is_void_element = is_void(name);
    // The parse was kept shallow already; this makes the limit exact.
    if (!is_void_element && depth_ >= kMaxNestingDepth) {
      frames_.push_back({&element.children, 0, {}});
      return;
    }
    emit_start_tag(name, element.attributes);
    if (is_void_element) return;
    ++depth_;
    frames_.push_back({&element.children, 0, name});
  }

  void emit_start_tag(const std::string& name, const GumboVector& attributes) {
    out_ += '<';
    out_ += name;
    const bool link = name == "a";
    for (unsigned i = 0; i < attributes.length; ++i) {
      const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
      const std::string_view attribute_name = attribute->name;
      if (!is_allowed_attribute(name, attribute_name)) continue;
      if (link && attribute_name == "target") continue;  // every link gets its own below
      const std::string_view value = attribute->value;
      if (is_url_attribute(attribute_name) && !passes_scheme_check(value)) continue;
      const AttributeDecision decision = filter_attribute(name, attribute_name, value, options_, blocked_images_);
      switch (decision.kind) {
        case AttributeDecision::Kind::keep: append_attribute(out_, attribute_name, value); break;
        case AttributeDecision::Kind::replace: append_attribute(out_, attribute_name, decision.value); break;
        case AttributeDecision::Kind::rename: append_attribute(out_, decision.value, value); break;
        case AttributeDecision::Kind::remove: break;
      }
    }
    if (link) {
      append_attribute(out_, "target", kLinkTarget);
      append_attribute(out_, "rel", kLinkRel);
    }
    out_ += '>';
    after_pre_start_ = name == "pre";
    if (!is_inline(name)) word_run_ = 0;
  }

  void emit_end_tag(std::string_view name) {
    out_ += "</";
    out_ += name;
    out_ += '>';
    after_pre_start_ = false;
    if (!is_inline(name)) word_run_ = 0;
  }

  void emit_text(std::string_view text) {
    if (text.empty()) return;
    // A parser drops one line feed right after <pre>; one that belongs to the
    // text must be written twice to survive the front end's parse.
    if (after_pre_start_ && text.front() == '\n') out_ += '\n';
    after_pre_start_ = false;
    append_text_with_breaks(out_, text, word_run_);
  }

  const RenderOptions& options_;
  unsigned& blocked_images_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;  // kept elements open around the next node
  std::string out_;
  bool after_pre_start_ = false;
  // Characters since the last place a line may break; inline elements do not
  // break a word, so the count goes on across them.
  std::size_t word_run_ = 0;
};

}  // namespace

SanitizedHtml sanitize_html(std::string_view html, const RenderOptions& options) {
  SanitizedHtml result;
  const ShallowHtml shallow = limit_nesting(html);
  const std::string_view text = shallow.rewritten ? std::string_view(*shallow.rewritten) : html;
  FragmentWriter writer(options, result.blocked_images);
  std::size_t start = 0;
  for (const std::size_t end : shallow.piece_ends) {
    writer.write(GumboFragment(text.substr(start, end - start)).root());
    start = end;
  }
  writer.write(GumboFragment(text.substr(start)).root());
  result.html = writer.take();
  return result;
}

}  // namespace tovra
