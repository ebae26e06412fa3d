// Markup built to make the parser or the page do far more work than the
// message is long: for each shape, what the parser builds from what the
// nesting limit lets through, and what the page receives, stay within
// bounds set by the message's size.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.hpp"
#include "common/text.hpp"
#include "sanitize/conversions.hpp"
#include "sanitize/css_syntax.hpp"
#include "sanitize/gumbo_fragment.hpp"
#include "sanitize/html_policy.hpp"
#include "sanitize/image_source.hpp"
#include "sanitize/nesting_limit.hpp"
#include "sanitize/readable_style.hpp"
#include "sanitize/sanitize_html.hpp"
#include "sanitize/shown_characters.hpp"
#include "support/image_bytes.hpp"

namespace tovra {
namespace {

// Joins n copies of the piece; with n at zero the result is empty.
std::string times(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Puts a running index between the two parts, so numbered("<b class=c", ">", 2) gives "<b
// class=c0><b class=c1>". The pieces must differ: HTML parsing rules keep at most three identical
// entries in the list of elements to reopen, so repeats of one tag would not make that list grow.
std::string numbered(std::string_view before, std::string_view after, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += std::string(before) + std::to_string(i) + std::string(after);
  return out;
}

// One hostile message; the name appears only in failure output, to tell which shape broke a bound.
struct Shape {
  const char* name;
  std::string html;
};

// The declared type and the bytes are independent, which lets a shape label an SVG as a PNG.
std::string data_image(std::string_view type, std::string_view bytes) {
  return "data:" + std::string(type) + ";base64," + base64_encode(bytes);
}

// An image whose shapes each draw the one before ten times: ten million
// shapes from a few hundred bytes.
std::string fanned_out_svg() {
  // The markup quotes its attributes with double quotes, so a shape that embeds it unencoded has
  // to put it in a single-quoted src.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
                    "<defs><rect id=\"l0\" width=\"1\" height=\"1\"/>";
  // Each level holds ten uses of the level below: l1 draws 10 rectangles, l2 draws 100, and l7
  // draws 10 to the seventh power.
  for (int level = 1; level <= 7; ++level) {
    svg += "<g id=\"l" + std::to_string(level) + "\">" +
           times("<use xlink:href=\"#l" + std::to_string(level - 1) + "\"/>", 10) + "</g>";
  }
  return svg + "</defs><use xlink:href=\"#l7\"/></svg>";
}

// Built on the first call and shared by the two tests that walk every shape, so both the parser's
// input and the page's output are checked against the same list. A new entry is held to all the
// bounds of both tests.
const std::vector<Shape>& hostile_shapes() {
  // Most entries repeat one small piece thousands of times, so that any cost per piece beyond a
  // constant shows. The split-letter entries use pieces shorter than a long word, whose separators
  // may give no line break: 4000 pieces of 50 letters can become one run of 200,000. The flat list
  // goes just one item over its limit.
  static const std::vector<Shape> shapes = {
      {"CDATA after foreignObject hides nothing from the count",
       "<svg><foreignObject><div><![CDATA[>" + times("<div>", 20000) + "deep" + times("</div>", 20000)},
      {"CDATA in a MathML text element",
       "<math><mi><![CDATA[>" + times("<div>", 20000) + "deep"},
      {"raw text that a select does not start", "<select><xmp></select>" + times("<div>", 20000) + "</xmp>"},
      {"raw text a template of columns ignores",
       "<template><col><xmp></template>" + times("<div>", 20000) + "</xmp>"},
      {"a script that goes on past its first end tag",
       "<script><!--<script></script><xmp>--></script>" + times("<div>", 20000) + "</xmp>"},
      {"an element left open behind a block", times("<span><div></span>", 10000)},
      {"what a form holds stays open past its end", times("<form><span><div></form>", 8000)},
      {"list items inside definition lists", times("<li><dl><span>", 8000)},
      {"a formatting end tag inside MathML", times("<b><dd><math></b><span><div></span>", 5000)},
      {"a textarea's end tag after a deep one in MathML",
       times("<div>", 300) + "<math><textarea></math><textarea></textarea><!--</textarea>" + times("<div>", 20000)},
      {"an end tag of body after MathML text, which gumbo cannot take",
       "<math><head><mtext><select><keygen></body>" + times("<div>", 20000)},
      {"distinct formatting elements, then paragraphs",
       "<p>" + numbered("<b class=c", ">", 250) + times("<p>x", 20000)},
      {"distinct formatting elements inside tables, then paragraphs",
       times("<table>" + numbered("<i class=c", ">", 20) + "</table>", 20) + "<p>" + times("<p>x", 20000)},
      {"distinct formatting elements in foreign content",
       "<svg><p>" + numbered("<b class=c", ">", 250) + "</svg>" + times("<p>x", 20000)},
      {"letters split by areas", "<map>" + times(times("a", 50) + "<area>", 4000) + "</map>"},
      {"letters split by hidden line breaks", times(times("a", 50) + "<br style=\"display:none\">", 4000)},
      {"letters split by blocks shown inline",
       times("<div style=\"display:inline\">" + times("a", 50) + "</div>", 4000)},
      {"letters split by hidden blanks", times(times("a", 50) + "<span style=\"display:none\"> </span>", 4000)},
      {"letters split by a fold", times(times("a", 150) + "<blockquote class=\"mail-quote\">aa aa</blockquote>", 2000)},
      {"nested div", times("<div>", 20000) + "x" + times("</div>", 20000)},
      {"a list in each list item", times("<ul><li>level ", 20000)},
      {"bold elements with an attribute, never closed", times("<b title=\"t\">level ", 20000)},
      {"one long word", times("abcdefghijklmnopqrstuvwxyz", 20000)},
      {"cells spanning thousands of rows and columns",
       "<table>" + times("<tr><td colspan=1000 rowspan=65534>x</td></tr>", 2000) + "</table>"},
      {"cells spanning to the end of the table", "<table>" + times("<tr><td rowspan=0>x</td></tr>", 2000) + "</table>"},
      {"one element with many distinct attributes", "<div " + numbered("a", "=1 ", 50000) + ">x</div>"},
      {"a letter followed by many combining marks", "a" + times("\u0301", 50000)},
      {"letters each followed by many combining marks", times("a" + times("\u0301", 40), 2000)},
      {"a long flat list", "<ul>" + times("<li>x", kMaxShownListItems + 1)},
      {"a long flat table", "<table>" + times("<tr><td>x", kMaxShownElements)},
      {"a long run of bidirectional controls", "x" + times("\u202E\u2067", 20000) + "y"},
      {"an SVG image fanning out to ten million shapes", "<img src='data:image/svg+xml," + fanned_out_svg() + "'>"},
      {"an SVG image in base64", "<img src=\"" + data_image("image/svg+xml", fanned_out_svg()) + "\">"},
      {"an SVG image declared as a PNG", "<img src=\"" + data_image("image/png", fanned_out_svg()) + "\">"},
      {"an SVG background",
       "<div style=\"background-image:url('" + data_image("image/svg+xml", fanned_out_svg()) + "')\">x</div>"},
      {"a small PNG declaring 20,000 x 20,000 pixels",
       "<img src=\"" + data_image("image/png", test_images::png(20000, 20000)) + "\">"},
      {"a small GIF whose frame lies far off its screen",
       "<img src=\"" + data_image("image/gif", test_images::gif(1, 1, {{65000, 65000, 500, 500}})) + "\">"},
      {"a huge PNG as a background",
       "<p style=\"background:url(" + data_image("image/png", test_images::png(20000, 20000)) + ")\">x</p>"},
      {"cells placed a million rows and columns apart",
       times("<div style=\"display:grid\"><span style=\"grid-row:span 1000000;grid-column:span 1000000\">x</span></div>",
             100)},
      {"grid tracks repeated a million times",
       "<div style=\"display:grid;grid-template-columns:repeat(1000000,1px);-ms-grid-rows:1px\">" +
           times("<span style=\"grid-area:1000000/1000000/span 9/span 9\">x</span>", 100) + "</div>"},
      {"nested reflections",
       times("<div style=\"-webkit-box-reflect:below 0\">", 60) + "x" + times("</div>", 60)},
      {"mask-box images and masks",
       times("<div style=\"-webkit-mask-box-image:url(" + data_image("image/png", test_images::png(2, 2)) +
                 ");mask-border-source:linear-gradient(red,blue);-webkit-mask-image:url(x.png)\">x</div>",
             100)},
      {"nested multi-column boxes",
       times("<div style=\"column-count:1000000;columns:500 1px;column-width:1px\">", 60) + "x" + times("</div>", 60)},
      {"a long font list", "<p style=\"font-family:" + numbered("f", ",", 5000) + "serif\">x</p>"},
      {"a long font list in the shorthand and in a font face",
       "<p style=\"font:12px " + numbered("'f", "',", 5000) + "serif\"><font face=\"" + numbered("f", ",", 5000) +
           "serif\">x</font></p>"},
      {"embeddings spread between letters", "<p>" + times("a\u202Bb\u2066c\u202Cd\u2069", 20000) + "</p>"},
      {"embeddings spread across line breaks", times("a\u202Eb<br>", 10000)},
      {"embeddings in elements of their own", times("<span dir=\"rtl\">a</span><bdi>b</bdi>", 5000)},
      {"embeddings nested in elements",
       times("<bdo dir=\"rtl\">a<span style=\"unicode-bidi:embed;direction:rtl\">b<b dir=\"ltr\">", 3000)},
      {"embeddings nested across blocks", times("<div dir=\"rtl\"><span dir=\"ltr\">a", 200)},
  };
  return shapes;
}

// The formatting elements a parser reopens.
bool is_formatting(std::string_view name) {
  static constexpr std::string_view kNames[] = {"a",  "b",     "big", "code", "em",     "font",   "i",
                                                "nobr", "s",   "small", "strike", "strong", "tt", "u"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Holds br as well, which callers counting embeddings have to except. A block element left out of
// this list does not end a run of letters, so the count can only come out longer and the check
// stricter.
bool is_block(std::string_view name) {
  static constexpr std::string_view kNames[] = {"p",  "div", "br", "li", "ul", "ol", "table", "tr", "td", "th",
                                                "tbody", "blockquote", "pre", "h1", "h2", "h3", "dl", "dd", "dt"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// A missing attribute and an empty one both give an empty string; code that must tell them apart
// asks gumbo directly. The value keeps its case, which base64 data depends on.
std::string raw_attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
  return found != nullptr ? found->value : std::string();
}

// Lowercased for matching keywords and numbers, so not for use on addresses.
std::string attribute(const GumboElement& element, const char* name) { return ascii_lower(raw_attribute(element, name)); }

// Always gives at least one piece: an empty text yields one empty piece, and a separator at the
// end yields an empty last one. The pieces are views into the text, which must outlive them.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  // The bound includes text.size() so that the piece after a final separator is still taken. For
  // "a;b" the starts are 0 and 2, then 4, which ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// The declarations of a style as the sanitiser writes it, names without
// their vendor prefix.
std::vector<StyleDeclaration> declarations(const GumboElement& element) {
  std::vector<StyleDeclaration> out;
  // Needs a name of its own, because the pieces split from it point into this string.
  const std::string style = raw_attribute(element, "style");
  for (const std::string_view piece : split_at(style, ';')) {
    if (auto declaration = parse_style_declaration(piece)) {
      // With the prefix gone, -webkit-box-reflect and -ms-grid-rows meet the same checks as the
      // plain names. The new string is complete before the assignment, so a result pointing into
      // the old name is not overwritten while it is read.
      declaration->property = std::string(without_vendor_prefix(declaration->property));
      out.push_back(std::move(*declaration));
    }
  }
  return out;
}

// Names in a font list: its commas outside quotes, and one.
std::size_t font_names(std::string_view list) {
  // Starts at one because n commas separate n + 1 names; an empty list therefore counts as one.
  std::size_t names = 1;
  char quote = 0;
  for (const char c : list) {
    // Inside quotes only the same quote character ends the name, so commas and the other kind of
    // quote are part of it: 'a,b', c counts as two names.
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      ++names;
    }
  }
  return names;
}

bool is_data_image_not_shown(std::string_view address) {
  // Only the scheme test uses the trimmed, lowercased copy; the verdict is taken on the address as
  // written, since changing case would corrupt base64. Addresses of other schemes are never judged
  // and give false.
  return ascii_lower(trim(address)).starts_with("data:") && judge_image_data_url(address) != ImageVerdict::shown;
}

bool lays_out_columns(const GumboElement& element) {
  for (const StyleDeclaration& declaration : declarations(element)) {
    if (declaration.property.starts_with("column")) return declaration.property != "column-gap";
  }
  return false;
}

bool opens_embedding(const GumboElement& element) {
  const std::string name = element_name(element);
  // Looks for the attribute itself, not its value, so that an empty dir counts too.
  if (name == "bdo" || name == "bdi" || gumbo_get_attribute(&element.attributes, "dir") != nullptr) return true;
  for (const StyleDeclaration& declaration : declarations(element)) {
    if (declaration.property == "direction" || declaration.property == "unicode-bidi") return true;
  }
  return false;
}

// Its content may not be laid out.
bool may_hide(const GumboElement& element) {
  const std::string name = element_name(element);
  // Any mention of display counts, even display:inline. That errs on the strict side: the walk
  // that hides such elements then lets no break inside them end a run of letters.
  return name == "details" || name == "rp" || attribute(element, "style").find("display") != std::string::npos ||
         attribute(element, "class").find("mail-quote") != std::string::npos;
}

// Its white space does not break lines.
bool no_wrap(const GumboElement& element) {
  const std::string style = attribute(element, "style");
  // The second test also matches pre-wrap and pre-line, whose lines do wrap; blanks there then
  // count as letters, which can only make a run longer.
  return style.find("nowrap") != std::string::npos || style.find("white-space:pre") != std::string::npos;
}

// What a parse holds: its size, its depth, the formatting elements open at
// once, and the longest run of letters the page lays out without a place to
// break, once with every element that may hide its content shown and once
// with all of them hidden.
struct Tree {
  std::size_t elements = 0;
  std::size_t list_items = 0;
  std::size_t most_attributes = 0;
  std::size_t widest_span = 0;  // places of the table's grid one cell covers
  std::size_t longest_joined = 0;  // combining marks after one letter
  std::size_t longest_bidi = 0;    // bidirectional controls in a row
  // A child of the root is at depth 1; the root itself is not counted.
  std::size_t deepest = 0;
  std::size_t most_formatting = 0;
  std::size_t longest_run_shown = 0;
  std::size_t longest_run_hidden = 0;
  std::size_t images_not_shown = 0;  // data: images the page must not get, as sources or in styles
  std::size_t grids_reflections_masks = 0;  // declarations of those families
  std::size_t most_columns = 0;             // a column width counts as no bound at all
  std::size_t deepest_columns = 0;          // elements in columns inside each other
  std::size_t most_font_names = 0;
  std::size_t most_embeddings = 0;  // in one block, by characters and elements
  std::size_t deepest_embedding = 0;
};

// Visits a tree in document order and keeps the state of the current position in counters, raising
// the maxima in the Tree as it goes. enter and leave must mirror each other, and text runs between
// them. The counters are not reset, so an object serves for one walk.
class TreeWalk {
 public:
  explicit TreeWalk(bool hide) : hide_(hide) {}

  Tree walk(const GumboNode& root) {
    // The path from the root is kept in a vector and not on the call stack, so that the depth of a
    // hostile tree does not decide how deep this code recurses. Only elements are pushed after the
    // root, which makes reading v.element valid for every frame below.
    struct Frame {
      const GumboNode* node;
      unsigned next;
    };
    std::vector<Frame> frames = {{&root, 0}};
    while (!frames.empty()) {
      // This reference dies when push_back below reallocates the vector, so nothing may use it
      // after that call.
      Frame& frame = frames.back();
      const GumboElement& element = frame.node->v.element;
      if (frame.next == element.children.length) {
        // The root was never passed to enter, so leaving it must not lower any counter; it is the
        // only frame with none beneath it.
        leave(*frame.node, frames.size() > 1);
        frames.pop_back();
        continue;
      }
      // The index moves on before the child is pushed, so that the walk resumes with the next
      // sibling once the child is popped.
      const auto* child = static_cast<const GumboNode*>(element.children.data[frame.next++]);
      // Other node types, such as comments, are neither counted nor entered.
      if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) {
        // Text in a hidden element adds no letters but ends no run either: with 50 letters on each
        // side of a hidden blank, the hiding walk counts 100 and the other walk 50.
        if (hidden_ == 0) text(child->v.text.text);
      } else if (child->type == GUMBO_NODE_ELEMENT) {
        // Called before the push, so the number of frames is the depth of the child.
        enter(*child, frames.size());
        frames.push_back({child, 0});
      }
    }
    return tree_;
  }

 private:
  void enter(const GumboNode& node, std::size_t depth) {
    const GumboElement& element = node.v.element;
    const std::string name = element_name(element);
    ++tree_.elements;
    if (name == "li") ++tree_.list_items;
    tree_.deepest = std::max(tree_.deepest, depth);
    tree_.most_attributes = std::max<std::size_t>(tree_.most_attributes, element.attributes.length);
    // Columns times rows, with a missing span as one: colspan 40 and rowspan 3 cover 120 places.
    std::size_t places = 1;
    for (const char* span : {"colspan", "rowspan"}) {
      const std::string value = attribute(element, span);
      // The zero in front gives stoul a digit to read, so a value without a number reads as 0
      // where it would otherwise throw. A span of 0 then counts as one place, which keeps the
      // product from falling to zero.
      if (!value.empty()) places *= std::max<std::size_t>(std::stoul("0" + value), 1);
    }
    tree_.widest_span = std::max(tree_.widest_span, places);
    // SVG has elements of the same names, such as a, which the parser does not reopen; only those
    // in the HTML namespace count.
    const bool formatting = element.tag_namespace == GUMBO_NAMESPACE_HTML && is_formatting(name);
    if (formatting) tree_.most_formatting = std::max(tree_.most_formatting, ++formatting_);
    // A wbr ends the run even where white space does not wrap, but not inside hidden content.
    if (name == "wbr" && hidden_ == 0) run_ = 0;
    if (is_plain_block(element, name)) run_ = 0;
    // A line break ends a line, not the block whose embeddings count together.
    if (is_plain_block(element, name) && name != "br") embeddings_ = 0;
    if (no_wrap(element)) ++no_wrap_;
    // Only the hiding walk raises this counter, so in the other one hidden_ stays zero and all
    // text is read.
    if (may_hide(element) && hide_) ++hidden_;
    // Has to follow the reset of embeddings_ above: the dir of a block counts towards that block,
    // and would be lost if counted before the reset.
    inspect_layout(element, name);
  }

  // Images, styles and embeddings of one element.
  void inspect_layout(const GumboElement& element, const std::string& name) {
    // The src is passed with its case kept, because its data is decoded to reach the verdict.
    if (name == "img" && is_data_image_not_shown(raw_attribute(element, "src"))) ++tree_.images_not_shown;
    if (name == "font") tree_.most_font_names = std::max(tree_.most_font_names, font_names(raw_attribute(element, "face")));
    for (const StyleDeclaration& declaration : declarations(element)) {
      const std::string& property = declaration.property;
      // The prefixes take in whole families, such as grid-area and mask-border-source.
      if (property.starts_with("grid") || property.starts_with("mask") || property == "box-reflect") {
        ++tree_.grids_reflections_masks;
      }
      if (property == "column-count") {
        // stoul throws if the value does not start with a number, so a shape with
        // column-count:auto would end the test with an exception.
        tree_.most_columns = std::max<std::size_t>(tree_.most_columns, std::stoul(declaration.value));
      } else if (property == "columns" || property == "column-width") {
        // How many columns a width gives depends on the width of the box, so no number can be read
        // here. The largest value makes the page test fail if such a declaration gets through.
        tree_.most_columns = SIZE_MAX;
      }
      if (property == "font-family" || property == "font") {
        // For the shorthand the whole value is counted; size and style stand before the first
        // comma and so add no name.
        tree_.most_font_names = std::max(tree_.most_font_names, font_names(declaration.value));
      }
      // Looks at the addresses in every property, not only in backgrounds, so an image cannot slip
      // by under a property this test does not list.
      for (const std::string& url : inspect_css_value(declaration.value).urls) {
        if (is_data_image_not_shown(url)) ++tree_.images_not_shown;
      }
    }
    if (lays_out_columns(element)) tree_.deepest_columns = std::max(tree_.deepest_columns, ++columns_);
    // Raises two separate measures: the depth, which falls again in leave and goes on through
    // nested blocks, and the count for the block, which only a block's edge resets and which also
    // includes control characters.
    if (opens_embedding(element)) {
      tree_.deepest_embedding = std::max(tree_.deepest_embedding, ++embedding_depth_);
      tree_.most_embeddings = std::max(tree_.most_embeddings, ++embeddings_);
    }
  }

  // Each decrement repeats the condition of its increment in enter. A condition changed in one
  // place only would let a counter drop below zero, and as these are unsigned it would wrap to a
  // huge value.
  void leave(const GumboNode& node, bool counted) {
    if (!counted) return;
    const GumboElement& element = node.v.element;
    const std::string name = element_name(element);
    if (element.tag_namespace == GUMBO_NAMESPACE_HTML && is_formatting(name)) --formatting_;
    if (no_wrap(element)) --no_wrap_;
    if (may_hide(element) && hide_) --hidden_;
    // The end of a block breaks the line just as its start does, so text after it begins a new
    // run.
    if (is_plain_block(element, name)) run_ = 0;
    if (is_plain_block(element, name) && name != "br") embeddings_ = 0;
    if (lays_out_columns(element)) --columns_;
    if (opens_embedding(element)) --embedding_depth_;
  }

  bool is_plain_block(const GumboElement& element, std::string_view name) const {
    // A style or class might show the block inline or fold it, so a block with either is not
    // counted on to break a line. The page may in fact break there, as with margin:0, which makes
    // this stricter than the layout.
    return hidden_ == 0 && is_block(name) && attribute(element, "style").empty() && attribute(element, "class").empty();
  }

  void text(std::string_view text) {
    count_joined(text);
    for (std::size_t at = 0; at < text.size(); ++at) {
      const char c = text[at];
      // U+0301 takes two bytes in UTF-8: the second is skipped here and the first by the loop.
      // substr stops at the end of the text, so a lone last byte is no match and no overrun.
      if (text.substr(at, 2) == "\u0301") {
        ++at;  // a mark belongs to the letter before it: no break goes before it
      } else if ((c == ' ' || c == '\n' || c == '\t') && no_wrap_ == 0) {
        run_ = 0;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++run_;
        auto& longest = hide_ ? tree_.longest_run_hidden : tree_.longest_run_shown;
        longest = std::max(longest, run_);
      }
    }
  }

  // Only the marks and controls of these shapes: U+0301 and U+202B, U+202C,
  // U+202E, U+2066, U+2067, U+2069.
  void count_joined(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text.substr(at, 2) == "\u0301") {
        // The count carries over from one text node to the next, so marks in an element of their
        // own still add to those after the last letter; only another character ends it.
        tree_.longest_joined = std::max(tree_.longest_joined, ++joined_);
        ++at;
        bidi_ = 0;
      } else if (text.substr(at, 3) == "\u202E" || text.substr(at, 3) == "\u2067" || text.substr(at, 3) == "\u202B" ||
                 text.substr(at, 3) == "\u202C" || text.substr(at, 3) == "\u2066" || text.substr(at, 3) == "\u2069") {
        tree_.longest_bidi = std::max(tree_.longest_bidi, ++bidi_);
        tree_.most_embeddings = std::max(tree_.most_embeddings, ++embeddings_);
        // These controls take three bytes each; the loop itself steps over the third.
        at += 2;
        joined_ = 0;
      } else if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
        joined_ = 0;
        bidi_ = 0;
      }
    }
  }

  bool hide_;
  Tree tree_;
  std::size_t joined_ = 0;
  std::size_t bidi_ = 0;
  std::size_t formatting_ = 0;
  std::size_t no_wrap_ = 0;
  std::size_t hidden_ = 0;
  // Letters since the last place to break; element borders alone do not reset it.
  std::size_t run_ = 0;
  std::size_t columns_ = 0;
  // Starts again at each edge of a plain block, unlike embedding_depth_, which follows the open
  // elements.
  std::size_t embeddings_ = 0;
  std::size_t embedding_depth_ = 0;
};

Tree inspect(std::string_view html) {
  // Owns the nodes, so it has to live until both walks are done.
  const GumboFragment parsed(html);
  Tree tree = TreeWalk(false).walk(parsed.root());
  // Only this one figure comes from the hiding walk; all others come from the walk that shows
  // everything, since the hiding walk skips text and would count too little.
  tree.longest_run_hidden = TreeWalk(true).walk(parsed.root()).longest_run_hidden;
  return tree;
}

TEST(HostileMarkup, TheParserGetsNoDeeperNorWiderThanTheLimits) {
  for (const Shape& shape : hostile_shapes()) {
    const ShallowHtml shallow = limit_nesting(shape.html);
    // An unset result means that the HTML goes to the parser unchanged.
    const Tree parsed = inspect(shallow.rewritten ? *shallow.rewritten : shape.html);
    // The parser's stack stays within the limits; its tree may nest deeper
    // where it takes an element off the stack but keeps its children in it
    // (a form's end) or moves elements (a formatting element's end).
    EXPECT_LE(parsed.deepest, 2 * kMaxNestingDepth) << shape.name;
    EXPECT_LE(parsed.most_formatting, kMaxOpenFormatting + 1) << shape.name;
    // The worst case is a four-byte paragraph such as <p>x, for which the parser may build the
    // paragraph itself and reopen up to kMaxOpenFormatting + 1 formatting elements. The product is
    // taken before the division so that little is lost to rounding.
    EXPECT_LE(parsed.elements, (kMaxOpenFormatting + 2) * shape.html.size() / 4) << shape.name;
    EXPECT_LE(parsed.most_attributes, kMaxAttributes) << shape.name;
  }
}

TEST(HostileMarkup, WhatThePageGetsStaysBoundedAndBreaksLongWords) {
  for (const Shape& shape : hostile_shapes()) {
    const SanitizedHtml sanitized = sanitize_html(shape.html, RenderOptions{});
    // The allowance covers short messages, for which a fixed wrapper or notice alone may outweigh
    // any multiple of the input.
    EXPECT_LE(sanitized.html.size(), kMaxOutputGrowth * shape.html.size() + kOutputAllowance) << shape.name;
    // Parses the output again, so the figures are for the tree a page would build from it and not
    // for what the sanitiser believes it wrote.
    const Tree page = inspect(sanitized.html);
    EXPECT_LE(page.deepest, kMaxNestingDepth + 1) << shape.name;
    EXPECT_LE(page.most_formatting, kMaxOpenFormatting) << shape.name;
    EXPECT_LE(page.longest_run_shown, kLongWordRun) << shape.name;
    EXPECT_LE(page.longest_run_hidden, kLongWordRun) << shape.name;
    EXPECT_LE(page.elements, kMaxShownElements) << shape.name;
    EXPECT_LE(page.list_items, kMaxShownListItems) << shape.name;
    EXPECT_LE(page.widest_span, kMaxSpanPlaces) << shape.name;
    EXPECT_LE(page.longest_joined, kMaxJoinedCharacters) << shape.name;
    EXPECT_LE(page.longest_bidi, kMaxBidiControlRun) << shape.name;
    // These two must be zero and not merely small, since a single such image or declaration is
    // already too costly.
    EXPECT_EQ(page.images_not_shown, 0u) << shape.name;
    EXPECT_EQ(page.grids_reflections_masks, 0u) << shape.name;
    EXPECT_LE(page.most_columns, kMaxColumnCount) << shape.name;
    EXPECT_LE(page.deepest_columns, 1u) << shape.name;
    EXPECT_LE(page.most_font_names, kMaxFontNames) << shape.name;
    EXPECT_LE(page.most_embeddings, kMaxBidiEmbeddingsPerBlock) << shape.name;
    EXPECT_LE(page.deepest_embedding, kMaxBidiNesting) << shape.name;
  }
}

TEST(HostileMarkup, MarkupThatGrowsTooFarIsShownAsItsText) {
  // Twelve distinct formatting elements reopened in each of many short
  // paragraphs: the parser's tree is many times the message.
  const std::string html = "<p>" + numbered("<b class=c", ">", 12) + times("<p>line", 20000);
  const SanitizedHtml sanitized = sanitize_html(html, RenderOptions{});
  // Each paragraph of seven bytes becomes 13 elements, the p and twelve reopened b, so 20,000 of
  // them make about 260,000.
  EXPECT_TRUE(sanitized.too_complex);
  EXPECT_TRUE(sanitized.html.starts_with(std::string(kTooComplexLine) + "<div class=\"mail-plain\">line\nline\n"))
      << sanitized.html.substr(0, 200);
  // The fallback must not carry any of the formatting over, only the words.
  EXPECT_EQ(sanitized.html.find("<b"), std::string::npos);

  // The opposite case: 15,000 elements in 5000 ordinary paragraphs must not set off the fallback,
  // which guards against limits set too low.
  const std::string ordinary = times("<p>Some <b>bold</b> and <a href=\"https://a.test/\">a link</a>.</p>\n", 5000);
  EXPECT_FALSE(sanitize_html(ordinary, RenderOptions{}).too_complex);
}

TEST(HostileMarkup, SpansAreReadAsABrowserReadsThemAndKeptWithinTheTable) {
  // Each case gives the cell's start tag as received and as it should be written. For 40 columns
  // by 3 rows, 120 places, it is the rows that give way: 2 rows make 80.
  const struct {
    const char* name;
    std::string cell;
    std::string written;
  } cases[] = {
      {"an ordinary span", "<td colspan=\"2\">", "<td colspan=\"2\">"},
      {"columns past the bound", "<td colspan=1000>", "<td colspan=\"100\">"},
      {"a number with more after it", "<td colspan=\" +3px\">", "<td colspan=\"3\">"},
      {"no number at all", "<td colspan=wide rowspan=\"\">", "<td>"},
      {"no columns", "<td colspan=0>", "<td colspan=\"1\">"},
      {"rows to the end of the section", "<td rowspan=0>", "<td rowspan=\"1\">"},
      {"rows past the section's end", "<td rowspan=65534>", "<td rowspan=\"3\">"},
      {"rows within it", "<td rowspan=2>", "<td rowspan=\"2\">"},
      {"rows and columns past the places a cell may cover", "<td colspan=40 rowspan=3>",
       "<td colspan=\"40\" rowspan=\"2\">"},
  };
  // The tested cell stands in the first of three rows of its tbody, and a second tbody follows. A
  // rowspan is therefore cut to 3 and not to 4, because a cell cannot reach into the next section.
  const std::string rows = "<tr><td>b</td></tr><tr><td>c</td></tr></tbody><tbody><tr><td>d</td></tr></tbody></table>";
  for (const auto& c : cases) {
    const std::string html = "<table><tbody><tr>" + c.cell + "a</td></tr>" + rows;
    const std::string expected = "<table><tbody><tr>" + c.written + "a</td></tr>" + rows;
    EXPECT_EQ(sanitize_html(html, RenderOptions{}).html, expected) << c.name;
  }
  // A span of the last row, and of a row with a thousand after it.
  EXPECT_EQ(sanitize_html("<table><tr><td>a</td></tr><tr><td rowspan=9>b</td></tr></table>", RenderOptions{}).html,
            "<table><tbody><tr><td>a</td></tr><tr><td rowspan=\"1\">b</td></tr></tbody></table>");
  // With 1001 rows the section no longer limits the span, so the bound on the span itself shows.
  const std::string long_table = "<table><tr><td rowspan=5000>a</td></tr>" + times("<tr><td>b</td></tr>", 1000);
  EXPECT_NE(sanitize_html(long_table, RenderOptions{}).html.find("rowspan=\"100\""), std::string::npos);
  const std::string wide_cell = "<table><tr><td rowspan=5000 colspan=10>a</td></tr>" + times("<tr><td>b</td></tr>", 1000);
  // Ten columns leave room for ten rows, which gives the same 100 places as the single column
  // above.
  EXPECT_NE(sanitize_html(wide_cell, RenderOptions{}).html.find("<td rowspan=\"10\" colspan=\"10\">"), std::string::npos);
}

TEST(HostileMarkup, TheParserGetsTheFirstAttributesOfATagWithTooMany) {
  const std::string many = numbered("a", "=\"1\" ", 100);
  // A repeated name uses up a place as well: a0 followed by a0 to a63 makes 65 attributes, of
  // which a0 and a0 to a62 are passed on. The substr calls drop the blank after the last attribute
  // kept.
  const struct {
    const char* name;
    std::string html;
    std::string passed;  // empty when the text goes through unchanged
  } cases[] = {
      {"as many as allowed", "<div " + numbered("a", "=1 ", 64) + ">x</div>", ""},
      {"one too many, a repeat among them", "<div a0=1 " + numbered("a", "=1 ", 64) + ">x</div>",
       "<div a0=1 " + numbered("a", "=1 ", 63).substr(0, numbered("a", "=1 ", 63).size() - 1) + ">x</div>"},
      {"quoted values, a self-closing tag", "<br " + many + "/>",
       "<br " + many.substr(0, numbered("a", "=\"1\" ", 64).size() - 1) + " />"},
      {"on an end tag", "<p>x</p " + many + ">y", "<p>x</p " + many.substr(0, numbered("a", "=\"1\" ", 64).size() - 1) + ">y"},
  };
  for (const auto& c : cases) {
    const ShallowHtml shallow = limit_nesting(c.html);
    // An unset result is compared as an empty string, so no case may expect a rewrite to empty
    // text.
    EXPECT_EQ(shallow.rewritten.value_or(""), c.passed) << c.name;
  }
  // What the page keeps comes from the first attributes only.
  const std::string title_first = "<div title=\"kept\" " + many + " class=\"late\">x</div>";
  // The class comes after 101 other attributes and is cut before the sanitiser sees it, though it
  // would be within the limit if attributes the page drops were not counted.
  EXPECT_EQ(sanitize_html(title_first, RenderOptions{}).html, "<div title=\"kept\">x</div>");
}

TEST(HostileMarkup, TheTextShownKeepsAFewMarksAfterEachLetter) {
  const std::string acute = "\u0301";
  // The name and the later case that keeps 20 marks in one element and 10 in the next hold only
  // while kMaxJoinedCharacters is 30.
  const std::string marks30 = times(acute, kMaxJoinedCharacters);
  // The counts assume that kMaxBidiEmbeddingsPerBlock is even, so that whole pairs are kept, at
  // least 20, so that twenty controls apart all stay, and below 40, so that twenty pairs go past
  // it.
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"as many as allowed", "a" + marks30 + "b", "a" + marks30 + "b"},
      {"too many", "a" + times(acute, 100) + "b", "a" + marks30 + "b"},
      {"each letter its own", times("a" + times(acute, 40), 3), times("a" + marks30, 3)},
      {"a family joined by ZWJ", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"},
      {"Vietnamese", "Vi\u00EA\u0323t Nam", "Vi\u00EA\u0323t Nam"},
      {"marks of another script", "\u0915" + times("\u093F", 50), "\u0915" + times("\u093F", kMaxJoinedCharacters)},
      {"conjoining Hangul vowels", "\u1100" + times("\u1161", 50), "\u1100" + times("\u1161", kMaxJoinedCharacters)},
      {"bidirectional controls in a row", "x" + times("\u202E", 20) + "y",
       "x" + times("\u202E", kMaxBidiControlRun) + "y"},
      {"bidirectional controls apart", times("x\u202E", 20), times("x\u202E", 20)},
      {"embeddings and isolates apart, past the bound for a block", times("x\u202B\u2069", 20),
       times("x\u202B\u2069", kMaxBidiEmbeddingsPerBlock / 2) + times("x", 20 - kMaxBidiEmbeddingsPerBlock / 2)},
      {"marks of direction are no embeddings", times("x\u200F", 40), times("x\u200F", 40)},
  };
  for (const auto& c : cases) {
    // The same expectation is put to all three routes, HTML, plain text and the bare function, so
    // that they cannot drift apart.
    EXPECT_EQ(sanitize_html("<p>" + c.text + "</p>", RenderOptions{}).html, "<p>" + c.shown + "</p>") << c.name;
    EXPECT_EQ(plain_text_to_html(c.text), "<div class=\"mail-plain\">" + c.shown + "\n</div>") << c.name;
    EXPECT_EQ(bound_clusters(c.text), c.shown) << c.name;
  }
  // Marks in elements of their own still join the letter before them.
  EXPECT_EQ(sanitize_html("a<b>" + times(acute, 20) + "</b><i>" + times(acute, 20) + "</i>", RenderOptions{}).html,
            "a<b>" + times(acute, 20) + "</b><i>" + times(acute, 10) + "</i>");
  // Text in an attribute is bounded like text in an element.
  EXPECT_EQ(sanitize_html("<img alt=\"a" + times(acute, 40) + "\">", RenderOptions{}).html,
            "<img alt=\"a" + marks30 + "\">");
}

TEST(HostileMarkup, EmbeddingsAreCountedOverEachBlock) {
  const std::string rle = "\u202B";
  const std::size_t most = kMaxBidiEmbeddingsPerBlock;
  // Line breaks go on with the block; a new block starts afresh.
  EXPECT_EQ(sanitize_html("<p>" + times("x" + rle + "<br>", most + 1) + "</p><p>x" + rle + "</p>", RenderOptions{}).html,
            "<p>" + times("x" + rle + "<br>", most) + "x<br></p><p>x" + rle + "</p>");
  // The expected output closes the first div after 500 lines and opens another, and the count of
  // embeddings starts again there: the control after y is kept although the first div has used up
  // its share.
  const std::string plain = plain_text_to_html(times("x" + rle + "\n", 500) + "y" + rle);
  EXPECT_EQ(plain, "<div class=\"mail-plain\">" + times("x" + rle + "\n", most) + times("x\n", 500 - most) +
                       "</div><div class=\"mail-plain\">y" + rle + "\n</div>");
  // Elements that open an embedding count with the characters, and nest only so deep.
  EXPECT_EQ(sanitize_html("<p>" + times("x" + rle, most - 1) + "<bdi>a</bdi><span dir=\"rtl\">b</span></p>",
                          RenderOptions{})
                .html,
            "<p>" + times("x" + rle, most - 1) + "<bdi>a</bdi><span>b</span></p>");
  std::string nested;
  std::string expected;
  // Goes two levels past the limit. The spans beyond it stay, so the nesting of the markup is
  // unchanged, but lose both the style and the dir, as either alone would open an embedding.
  for (std::size_t level = 0; level < kMaxBidiNesting + 2; ++level) {
    nested += "<span style=\"unicode-bidi:embed\" dir=\"rtl\">";
    expected += level < kMaxBidiNesting ? "<span style=\"unicode-bidi:embed\" dir=\"rtl\">" : "<span>";
  }
  EXPECT_EQ(sanitize_html("<div>" + nested + "x</div>", RenderOptions{}).html,
            "<div>" + expected + "x" + times("</span>", kMaxBidiNesting + 2) + "</div>");
}

TEST(HostileMarkup, MoreElementsThanThePageLaysOutInTimeAreShownAsText) {
  const struct {
    const char* name;
    std::string piece;
    std::size_t most;
  } cases[] = {
      {"paragraphs", "<p>item", kMaxShownElements},
      {"list items", "<li>item", kMaxShownListItems},
  };
  for (const auto& c : cases) {
    // One element over the limit must set off the fallback, and exactly the limit, tested below,
    // must not; together they pin the bound to the exact number.
    const SanitizedHtml over = sanitize_html(times(c.piece, c.most + 1), RenderOptions{});
    EXPECT_TRUE(over.too_complex) << c.name;
    EXPECT_TRUE(over.html.starts_with(std::string(kTooComplexLine) + "<div class=\"mail-plain\">item\nitem\n"))
        << c.name << ": " << over.html.substr(0, 200);
    EXPECT_FALSE(sanitize_html(times(c.piece, c.most), RenderOptions{}).too_complex) << c.name;
  }
  // Elements unwrapped or removed are not laid out and do not count.
  EXPECT_FALSE(sanitize_html(times("<x-tag>a</x-tag>", 2 * kMaxShownElements), RenderOptions{}).too_complex);
}

TEST(HostileMarkup, OnlyWhatIsSurelyLaidOutEndsAWord) {
  // One run has to fit within kLongWordRun and two joined ones must exceed it. Otherwise a wbr
  // would appear in the cases that break, or none in those that do not.
  const std::string run = times("a", 150);
  const struct {
    const char* name;
    std::string between;
    bool breaks;
  } cases[] = {
      {"a blank", " ", true},
      {"a line break", "<br>", true},
      {"a paragraph", "<p>b</p>", true},
      {"a styled paragraph", "<p style=\"margin:0\">b</p>", true},
      {"an area", "<map><area></map>", false},
      {"a hidden line break", "<br style=\"display:none\">", false},
      {"a line break with a class", "<br class=\"mail-quote\">", false},
      {"a block shown inline", "<div style=\"display:inline\">b</div>", false},
      {"a blank in a hidden element", "<span style=\"display: none\"> </span>", false},
      {"a blank where lines do not wrap", "<span style=\"white-space:nowrap\"> </span>", false},
      {"a line break in a closed details", "<details><br></details>", false},
      {"a blank in a quote that may be folded", "<blockquote class=\"mail-quote\">b b</blockquote>", false},
  };
  for (const auto& c : cases) {
    const std::string out = sanitize_html(run + c.between + run, RenderOptions{}).html;
    // A wbr in the output means that the two runs were taken as one word of 300 letters or more,
    // so it must be there exactly when the content between them is not sure to break the line.
    EXPECT_EQ(out.find("<wbr>") == std::string::npos, c.breaks) << c.name << ": " << out;
  }
  // A blank in a foldable quote does not separate the text around the quote, but it still
  // separates the words inside it: 400 letters in words of four need no wbr.
  const std::string quote = "<blockquote class=\"mail-quote\">" + times("word ", 100) + "</blockquote>";
  EXPECT_EQ(sanitize_html(quote, RenderOptions{}).html, quote) << "words in a quote keep to their blanks";
}

}  // namespace
}  // namespace tovra
