/*
 * Decides what becomes of elements, attributes and attribute values when a message's HTML is
 * rewritten. Elements and attributes are looked up in fixed lists, while values go through
 * filter_attribute, which hands links, images and styles to their own rules and returns a decision
 * for the caller to apply. filter_attribute keeps whatever it has no rule for and does not consult
 * is_allowed_attribute, so a caller has to ask that separately. Blocked images and the image
 * budget are shared state, passed in by the caller and carried from one call to the next.
 */
#include "sanitize/html_policy.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "sanitize/css_syntax.hpp"
#include "sanitize/image_source.hpp"
#include "sanitize/readable_style.hpp"
#include "sanitize/url_scheme.hpp"

namespace tovra {
namespace {

// Lower-case names, matched exactly. The count must equal the number of names: a larger one would
// fill the rest with empty names, which would then match an empty element name.
constexpr std::array<std::string_view, 77> kKeptElements = {
    "a",      "abbr",   "acronym", "area",    "article", "aside",  "b",       "bdi",        "bdo",   "blockquote",
    "br",     "caption", "center", "cite",    "code",    "col",    "colgroup", "data",      "dd",    "del",
    "details", "dfn",   "div",     "dl",      "dt",      "em",     "figcaption", "figure",  "font",  "footer",
    "h1",     "h2",     "h3",      "h4",      "h5",      "h6",     "header",  "hgroup",     "hr",    "i",
    "img",    "ins",    "kbd",     "li",      "map",     "mark",   "nav",     "ol",         "p",     "pre",
    "q",      "rp",     "rt",      "rtc",     "ruby",    "s",      "samp",    "small",      "span",  "strike",
    "strong", "sub",    "summary", "sup",     "table",   "tbody",  "td",      "tfoot",      "th",    "thead",
    "time",   "tr",     "tt",      "u",       "ul",      "var",    "wbr"};

// An element in neither list is unwrapped by element_rule, so one whose content must go as well
// has to be named here.
constexpr std::array<std::string_view, 9> kRemovedWithContent = {"script",   "style", "iframe", "object", "embed",
                                                                 "form",     "noscript", "svg", "math"};

// Allowed on any element, but "style" and "dir" still have their values judged in
// filter_attribute.
constexpr std::array<std::string_view, 7> kGlobalAttributes = {"lang",  "title",  "style", "class",
                                                               "align", "valign", "dir"};

struct ElementAttributes {
  std::vector<std::string_view> elements;
  std::vector<std::string_view> attributes;
};

// Rows add up: "th" appears in two of them and gets "scope" on top of everything "td" has. The
// table is built once, on the first call.
const std::array<ElementAttributes, 14>& element_attributes() {
  static const std::array<ElementAttributes, 14> table = {{
      {{"a"}, {"href", "hreflang", "target"}},
      {{"bdo"}, {"dir"}},
      {{"blockquote", "q"}, {"cite"}},
      {{"col", "colgroup"}, {"align", "char", "charoff", "span"}},
      {{"del", "ins"}, {"cite", "datetime"}},
      {{"font"}, {"size", "face"}},
      {{"hr"}, {"align", "size", "width"}},
      {{"img"}, {"align", "alt", "height", "src", "width"}},
      {{"ol"}, {"start"}},
      {{"table"}, {"align", "char", "charoff", "summary", "width", "cellpadding", "cellspacing", "border", "bgcolor"}},
      {{"tbody", "thead", "tfoot"}, {"align", "char", "charoff"}},
      {{"td", "th"}, {"align", "char", "charoff", "colspan", "headers", "rowspan", "width", "height", "bgcolor"}},
      {{"th"}, {"scope"}},
      {{"tr"}, {"align", "char", "charoff", "bgcolor"}},
  }};
  return table;
}

template <typename List>
bool contains(const List& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Inline images are looked up by their bare, lower-case content id.
std::string content_id_key(std::string_view reference) {
  while (!reference.empty() && (reference.front() == '<' || reference.front() == '>')) reference.remove_prefix(1);
  while (!reference.empty() && (reference.back() == '<' || reference.back() == '>')) reference.remove_suffix(1);
  // "<Logo1>" and "logo1" both give the key "logo1". The keys of inline_images have to be in this
  // form for the lookup to succeed.
  return ascii_lower(reference);
}

// An image the message carries, written as `decision` says when the page is
// given it.
AttributeDecision judged_image(std::string_view address, AttributeDecision decision, ImageBudget* budget) {
  switch (judge_image_data_url(address, budget)) {
    case ImageVerdict::shown: return decision;
    case ImageVerdict::not_shown: return AttributeDecision::remove();
    case ImageVerdict::too_large: return AttributeDecision::placeholder(std::string(kImageTooLargeText));
  }
  // Reached only by a value the switch does not name, and then no image is shown.
  return AttributeDecision::remove();
}

// The prefix tests are case-sensitive on purpose: a source in capitals is
// not recognised and is removed like any other unknown source.
AttributeDecision filter_image_source(std::string_view value, const RenderOptions& options,
                                      BlockedImages& blocked_images, ImageBudget* budget) {
  const std::string_view v = trim(value);
  if (v.size() < 4) return AttributeDecision::remove();
  if (v.starts_with("cid:")) {
    const auto found = options.inline_images.find(content_id_key(v.substr(4)));
    if (found == options.inline_images.end()) return AttributeDecision::remove();
    // What the caller put in the map is a data: address but for its own
    // stand-ins, which it only counts.
    if (!found->second.starts_with("data:")) return AttributeDecision::replace(found->second);
    return judged_image(found->second, AttributeDecision::replace(found->second), budget);
  }
  // Only image types pass. Any other data: address matches none of the tests below and is removed
  // at the end.
  if (v.size() >= 11 && v.starts_with("data:image/")) return judged_image(v, AttributeDecision::keep(), budget);
  if (v.size() < 7) return AttributeDecision::remove();
  if (v.starts_with("http://") || (v.size() >= 8 && v.starts_with("https://"))) {
    if (options.load_remote_images) return AttributeDecision::keep();
    // Counted before the choice below, so a blocked image is recorded whether its address is kept
    // under another attribute name or dropped.
    blocked_images.add(v);
    if (options.keep_blocked_image_addresses) return AttributeDecision::rename(std::string(kBlockedImageAddress));
    return AttributeDecision::remove();
  }
  // Relative addresses and those starting with "//" end up here too.
  return AttributeDecision::remove();
}

// A link may not open a data: document. Judged both on the text as written
// (leading blanks of any kind skipped, any case) and on the scheme the
// browser reads, which also ignores tabs and line breaks inside it.
AttributeDecision filter_link_target(std::string_view value) {
  if (ascii_lower(trim_start(value)).starts_with("data:")) return AttributeDecision::remove();
  if (url_scheme(value) == "data") return AttributeDecision::remove();
  return AttributeDecision::keep();
}

// The number a browser reads from a span: blanks, an optional "+", then
// digits, the rest ignored; nothing when no digit follows.
std::optional<std::size_t> span_number(std::string_view value) {
  value = trim_start(value);
  if (value.starts_with('+')) value.remove_prefix(1);
  std::size_t number = 0;
  std::size_t digits = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') break;
    // Capping at each digit keeps a long number from overflowing: the largest value before the cap
    // is 1,000,000 * 10 + 9.
    number = std::min<std::size_t>(number * 10 + static_cast<std::size_t>(c - '0'), 1'000'000);
    ++digits;
  }
  // "abc", "+" and "-3" give nothing, whereas "0" gives zero and "2.5" gives 2. Callers treat
  // nothing and zero differently.
  if (digits == 0) return std::nullopt;
  return number;
}

}  // namespace

bool is_span_attribute(std::string_view attribute) { return attribute == "colspan" || attribute == "rowspan"; }

// A missing, unreadable or zero span counts as 1. filter_span writes this same number, so columns
// counted with it agree with the attribute in the page.
std::size_t column_span(std::string_view colspan) {
  return std::clamp<std::size_t>(span_number(colspan).value_or(1), 1, kMaxColumnSpan);
}

// Any attribute other than "colspan" is handled as a row span, so callers should check
// is_span_attribute first. An unreadable number removes the attribute.
AttributeDecision filter_span(std::string_view attribute, std::string_view value, std::size_t rows_left,
                              std::size_t columns) {
  const std::optional<std::size_t> number = span_number(value);
  if (!number) return AttributeDecision::remove();
  if (attribute == "colspan") return AttributeDecision::replace(std::to_string(column_span(value)));
  // The tightest of three limits wins: the fixed maximum, the rows that remain, and the number of
  // rows at which rows times columns reaches kMaxSpanPlaces. With 3 rows left, a rowspan of 10
  // becomes 3 at most. Raising `columns` to 1 avoids dividing by zero.
  const std::size_t most = std::min({kMaxRowSpan, rows_left, kMaxSpanPlaces / std::max<std::size_t>(columns, 1)});
  // `most` can be 0, for instance with no rows left, and std::clamp is undefined when its upper
  // bound is below its lower one. A rowspan of 0, which in HTML means the rest of the row group,
  // is written as 1.
  return AttributeDecision::replace(std::to_string(std::clamp<std::size_t>(*number, 1, std::max<std::size_t>(most, 1))));
}

// The kept list is asked first, so a name put in both lists would be kept.
ElementRule element_rule(std::string_view element) {
  if (contains(kKeptElements, element)) return ElementRule::keep;
  if (contains(kRemovedWithContent, element)) return ElementRule::remove_with_content;
  return ElementRule::unwrap;
}

bool is_allowed_attribute(std::string_view element, std::string_view attribute) {
  if (contains(kGlobalAttributes, attribute)) return true;
  for (const auto& row : element_attributes()) {
    if (contains(row.elements, element) && contains(row.attributes, attribute)) return true;
  }
  return false;
}

bool is_url_attribute(std::string_view attribute) {
  return attribute == "href" || attribute == "src" || attribute == "cite";
}

// bdo and bdi count even without attributes, because browsers give them their own text direction
// handling.
bool opens_bidi(std::string_view element, bool has_dir, std::string_view written_style) {
  return element == "bdo" || element == "bdi" || has_dir || style_sets_bidi(written_style);
}

// The tests run from the most specific pair of element and attribute to rules that hold for any
// element. Names are compared exactly, so both must arrive in lower case.
AttributeDecision filter_attribute(std::string_view element, std::string_view attribute, std::string_view value,
                                   const RenderOptions& options, BlockedImages& blocked_images,
                                   const StyleContext& context) {
  if (element == "a" && attribute == "href") return filter_link_target(value);
  if (element == "img" && attribute == "src") return filter_image_source(value, options, blocked_images, context.images);
  if (attribute == "dir") return context.bidi_allowed ? AttributeDecision::keep() : AttributeDecision::remove();
  if (element == "font" && attribute == "face") {
    const std::string_view names = css_first_items(value, kMaxFontNames);
    // css_first_items returns the start of `value`, so equal sizes mean that nothing was cut and
    // the attribute can stay as written.
    return names.size() == value.size() ? AttributeDecision::keep() : AttributeDecision::replace(std::string(names));
  }
  if (attribute == "bgcolor") {
    // The colour is judged only when readable colours are forced; otherwise it stays as it is.
    if (options.force_readable_colors && check_bgcolor(value) == BgcolorVerdict::remove) {
      return AttributeDecision::remove();
    }
    return AttributeDecision::keep();
  }
  if (attribute == "style") {
    // The context is const, so a copy gets the pointer to the caller's counter. Images blocked
    // inside a style are then counted together with those of img elements.
    StyleContext counted = context;
    counted.blocked_images = &blocked_images;
    auto rewritten = rewrite_style(value, options.load_remote_images, options.force_readable_colors, counted);
    // No rewritten style means the whole attribute goes, rather than staying behind empty.
    if (!rewritten) return AttributeDecision::remove();
    return AttributeDecision::replace(std::move(*rewritten));
  }
  return AttributeDecision::keep();
}

}  // namespace tovra
