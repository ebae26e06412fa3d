#include "sanitize/sanitize_html.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "common/text.hpp"
#include "sanitize/conversions.hpp"
#include "sanitize/gumbo_fragment.hpp"
#include "sanitize/html_policy.hpp"
#include "sanitize/nesting_limit.hpp"
#include "sanitize/shown_characters.hpp"
#include "sanitize/shown_text.hpp"
#include "sanitize/url_scheme.hpp"
#include "sanitize/word_breaks.hpp"

namespace tovra {
namespace {

bool is_void(std::string_view element) {
  return element == "br" || element == "hr" || element == "img" || element == "wbr" || element == "col" ||
         element == "area";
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
  FragmentWriter(const RenderOptions& options, BlockedImages& blocked_images, std::size_t output_limit)
      : options_(options), blocked_images_(blocked_images), output_limit_(output_limit) {}

  // Writes the allowed part of one parsed piece after what came before; stops
  // once the output has grown past its limit.
  void write(const GumboNode& root) {
    rows_after_.clear();  // the nodes of the piece before are gone
    frames_.push_back({&root.v.element.children, 0, {}});
    while (!frames_.empty() && !too_complex()) {
      Frame& frame = frames_.back();
      if (frame.next_child == frame.children->length) {
        if (!frame.end_tag.empty()) {
          emit_end_tag(frame);
          --depth_;
          if (frame.formatting) --formatting_;
          if (frame.bidi) --bidi_depth_;
          if (frame.columns) --columns_;
        }
        frames_.pop_back();
        continue;
      }
      const auto* child = static_cast<const GumboNode*>(frame.children->data[frame.next_child++]);
      visit(*child);
    }
  }

  // The data: URLs of the message's own images do not count.
  std::uint64_t image_pixels() const { return kMaxMessageImagePixels - images_.left(); }

  bool too_complex() const {
    return out_.size() > output_limit_ + image_bytes_ || elements_ > kMaxShownElements ||
           list_items_ > kMaxShownListItems;
  }

  std::string take() { return std::move(out_); }

 private:
  struct Frame {
    const GumboVector* children;
    unsigned next_child;
    std::string end_tag;  // empty when the element is unwrapped
    BreakFacts breaks = {};
    std::size_t run_before = 0;  // run_.letters where an element that may hide began
    bool formatting = false;
    bool bidi = false;     // opens a bidirectional embedding
    bool columns = false;  // lays out its content in columns
  };

  // What writing a start tag found out about its element.
  struct StartTag {
    BreakFacts breaks = {};
    bool bidi = false;
    bool columns = false;
  };

  void visit(const GumboNode& node) {
    switch (node.type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA: emit_text(node.v.text.text); break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: visit_element(node); break;
      default: break;  // comments, the document node
    }
  }

  void visit_element(const GumboNode& node) {
    const GumboElement& element = node.v.element;
    // Foreign (SVG, MathML) content never reaches here except inside svg or
    // math, which go with everything in them; anything else foreign goes too.
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return;
    const std::string name = element_name(element);
    switch (element_rule(name)) {
      case ElementRule::remove_with_content: return;
      case ElementRule::unwrap: frames_.push_back({&element.children, 0, {}}); return;
      case ElementRule::keep: break;
    }
    // Past the bounds a bdo or bdi is no more than its content.
    if ((name == "bdo" || name == "bdi") && !bidi_allowed()) {
      frames_.push_back({&element.children, 0, {}});
      return;
    }
    const bool is_void_element = is_void(name);
    const bool formatting = is_formatting_element(name);
    // The parse was kept shallow and narrow already; this makes the limits exact.
    if (!is_void_element && (depth_ >= kMaxNestingDepth || (formatting && formatting_ >= kMaxOpenFormatting))) {
      frames_.push_back({&element.children, 0, {}});
      return;
    }
    ++elements_;
    if (name == "li") ++list_items_;
    const StartTag tag = emit_start_tag(node, name);
    if (is_void_element) return;
    ++depth_;
    if (tag.breaks.no_wrap) ++no_wrap_;
    if (formatting) ++formatting_;
    if (tag.bidi) {
      ++bidi_depth_;
      ++run_.clusters.embeddings;
    }
    if (tag.columns) ++columns_;
    frames_.push_back({&element.children, 0, name, tag.breaks, run_.letters, formatting, tag.bidi, tag.columns});
  }

  bool bidi_allowed() const {
    return bidi_depth_ < kMaxBidiNesting && run_.clusters.embeddings < kMaxBidiEmbeddingsPerBlock;
  }

  StartTag emit_start_tag(const GumboNode& node, const std::string& name) {
    const GumboVector& attributes = node.v.element.attributes;
    const StyleContext context{.columns_allowed = columns_ == 0, .bidi_allowed = bidi_allowed(), .images = &images_,
                               .shadows = &shadows_};
    const std::size_t tag_start = out_.size();
    bool has_dir = false;
    out_ += '<';
    out_ += name;
    const bool link = name == "a";
    std::string style;
    std::string class_names;
    for (unsigned i = 0; i < attributes.length; ++i) {
      const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
      const std::string_view attribute_name = attribute->name;
      if (!is_allowed_attribute(name, attribute_name)) continue;
      if (link && attribute_name == "target") continue;  // every link gets its own below
      const std::string_view value = attribute->value;
      if (is_url_attribute(attribute_name) && !passes_scheme_check(value)) continue;
      const AttributeDecision decision =
          is_span_attribute(attribute_name)
              ? filter_span(attribute_name, value, rows_from(node), columns_of(attributes))
              : filter_attribute(name, attribute_name, value, options_, blocked_images_, context);
      if (decision.kind == AttributeDecision::Kind::remove) continue;
      if (decision.kind == AttributeDecision::Kind::placeholder) {
        out_.resize(tag_start);
        emit_text(decision.value);
        // What the sender said the image shows is kept with it.
        const GumboAttribute* alt = gumbo_get_attribute(&attributes, "alt");
        if (alt != nullptr && !trim(alt->value).empty()) emit_text(" " + bound_shown_text(trim(alt->value)));
        return {};
      }
      if (decision.kind == AttributeDecision::Kind::rename) {
        append_attribute(out_, decision.value, value);
        continue;
      }
      std::string_view written = decision.kind == AttributeDecision::Kind::replace ? decision.value : value;
      // Text an image that does not load shows in its place, and text a
      // tooltip shows, which GTK lays out in the program's own process.
      std::string bounded;
      if (attribute_name == "alt" || attribute_name == "title") written = bounded = bound_shown_text(written);
      append_attribute(out_, attribute_name, written);
      if (attribute_name == "style") style = written;
      if (attribute_name == "class") class_names = written;
      if (attribute_name == "dir") has_dir = true;
      if (name == "img" && attribute_name == "src" && decision.kind == AttributeDecision::Kind::replace) {
        image_bytes_ += written.size();
      }
    }
    if (link) {
      append_attribute(out_, "target", kLinkTarget);
      append_attribute(out_, "rel", kLinkRel);
    }
    out_ += '>';
    after_pre_start_ = name == "pre";
    const BreakFacts breaks = break_facts(name, style, class_names);
    if (breaks.breaks_line) run_.letters = 0;
    if (breaks.breaks_line && !is_line_break(name)) run_.clusters.embeddings = 0;
    return {breaks, opens_bidi(name, has_dir, style), style_sets_columns(style)};
  }

  // A line break ends a line but not the block its embeddings are laid out in.
  static bool is_line_break(std::string_view name) { return name == "br" || name == "wbr"; }

  static std::size_t columns_of(const GumboVector& attributes) {
    const GumboAttribute* colspan = gumbo_get_attribute(&attributes, "colspan");
    return colspan != nullptr ? column_span(colspan->value) : 1;
  }

  // The rows from the cell's own to the end of its table section, counted
  // once for each section.
  std::size_t rows_from(const GumboNode& cell) {
    const GumboNode* row = cell.parent;
    if (row == nullptr || row->type != GUMBO_NODE_ELEMENT || row->v.element.tag != GUMBO_TAG_TR) return 1;
    const GumboNode* section = row->parent;
    if (section == nullptr || (section->type != GUMBO_NODE_ELEMENT && section->type != GUMBO_NODE_TEMPLATE)) return 1;
    auto [counts, fresh] = rows_after_.try_emplace(section);
    if (fresh) {
      const GumboVector& children = section->v.element.children;
      counts->second.assign(children.length + 1, 0);
      for (unsigned i = children.length; i-- > 0;) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        const bool is_row = child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_TR;
        counts->second[i] = counts->second[i + 1] + (is_row ? 1 : 0);
      }
    }
    return counts->second[row->index_within_parent];
  }

  void emit_end_tag(const Frame& frame) {
    out_ += "</";
    out_ += frame.end_tag;
    out_ += '>';
    after_pre_start_ = false;
    if (frame.breaks.no_wrap) --no_wrap_;
    // Shown, its letters go on from where they end; hidden, the letters
    // after it go on from those before it: the count keeps the longer.
    if (frame.breaks.may_hide) run_.letters = std::max(run_.letters, frame.run_before);
    if (frame.breaks.breaks_line) {
      run_.letters = 0;
      run_.clusters.embeddings = 0;
    }
  }

  void emit_text(std::string_view text) {
    if (text.empty()) return;
    // A parser drops one line feed right after <pre>; one that belongs to the
    // text must be written twice to survive the front end's parse.
    if (after_pre_start_ && text.front() == '\n') out_ += '\n';
    after_pre_start_ = false;
    append_text_with_breaks(out_, text, run_, no_wrap_ == 0);
  }

  const RenderOptions& options_;
  BlockedImages& blocked_images_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;       // kept elements open around the next node
  std::size_t formatting_ = 0;  // formatting elements among them
  std::string out_;
  bool after_pre_start_ = false;
  std::size_t output_limit_;
  std::size_t image_bytes_ = 0;
  ImageBudget images_;  // the pixels all of the message's images may take
  ShadowBudget shadows_;  // the layers all of its box shadows may draw
  std::size_t elements_ = 0;
  std::size_t list_items_ = 0;
  // For each table section met, the rows from each of its children to its end.
  std::unordered_map<const GumboNode*, std::vector<std::size_t>> rows_after_;
  // Characters since the last place a line surely may break: only white
  // space and elements always laid out as breaks end a run.
  TextRun run_;
  // Elements open around the next node whose white space does not break lines.
  std::size_t no_wrap_ = 0;
  // Elements open around the next node that open a bidirectional embedding,
  // and that lay out their content in columns.
  std::size_t bidi_depth_ = 0;
  std::size_t columns_ = 0;
};

}  // namespace

SanitizedHtml sanitized_as_text(std::string_view html) {
  SanitizedHtml result;
  result.html = std::string(kTooComplexLine) + plain_text_to_html(html_to_text(html));
  result.too_complex = true;
  return result;
}

SanitizedHtml sanitize_html_in_process(std::string_view html, const RenderOptions& options) {
  SanitizedHtml result;
  const std::size_t output_limit = kMaxOutputGrowth * html.size() + kOutputAllowance;
  // Each element the parser reopens is written as at least "<b></b>": when
  // those alone pass the limit, the parse is not worth making.
  const std::size_t max_reopened = output_limit / std::string_view("<b></b>").size();
  const ShallowHtml shallow = limit_nesting(html, kMaxNestingDepth, kPieceBytes, max_reopened);
  if (shallow.reopened > max_reopened) return sanitized_as_text(html);
  const std::string_view text = shallow.rewritten ? std::string_view(*shallow.rewritten) : html;
  BlockedImages blocked;
  FragmentWriter writer(options, blocked, output_limit);
  std::size_t start = 0;
  for (const std::size_t end : shallow.piece_ends) {
    writer.write(GumboFragment(text.substr(start, end - start)).root());
    if (writer.too_complex()) return sanitized_as_text(html);
    start = end;
  }
  writer.write(GumboFragment(text.substr(start)).root());
  if (writer.too_complex()) return sanitized_as_text(html);
  result.html = writer.take();
  result.blocked_images = blocked.count();
  result.image_pixels = writer.image_pixels();
  return result;
}

}  // namespace tovra
