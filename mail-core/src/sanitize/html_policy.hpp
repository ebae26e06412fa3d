#pragma once
// The constant allow-list policy for received HTML and the per-attribute
// filter that plugs inline images, remote-image blocking and the colour
// rules into it.

#include <string>
#include <string_view>

#include "sanitize/readable_style.hpp"
#include "sanitize/render_options.hpp"

namespace tovra {

enum class ElementRule {
  keep,                 // one of the 77 allowed elements
  remove_with_content,  // script, style, iframe, object, embed, form, noscript, svg, math
  unwrap,               // anything else: the element goes, its content stays
};

ElementRule element_rule(std::string_view element);

// The seven attributes allowed everywhere, and those of the element's own row.
bool is_allowed_attribute(std::string_view element, std::string_view attribute);

// Attributes holding an address, checked against the allowed schemes.
bool is_url_attribute(std::string_view attribute);

// Every link opens in a new window with no opener, no referrer, no follow.
inline constexpr std::string_view kLinkTarget = "_blank";
inline constexpr std::string_view kLinkRel = "noopener noreferrer nofollow";

// Where a remote image not loaded keeps its address when asked to.
inline constexpr std::string_view kBlockedImageAddress = "data-remote-src";

// Table spans beyond what a real table uses: an engine lays out a table in
// time that grows with the places of its grid, and a cell spanning many rows
// pushes the cells of each of those rows that many columns on. A cell here
// covers at most kMaxSpanPlaces places (ten columns of ten rows, or a hundred
// columns of one row), so the grid stays within a constant times the cells
// written. No table a person writes spans more, and a span never reaches
// past the rows its section has.
inline constexpr std::size_t kMaxColumnSpan = 100;
inline constexpr std::size_t kMaxRowSpan = 100;
inline constexpr std::size_t kMaxSpanPlaces = 100;

bool is_span_attribute(std::string_view attribute);

// Elements open at once that open a bidirectional embedding, isolate or
// override (a `dir`, a bdo or bdi, a style's `direction` or `unicode-bidi`):
// each level is laid out as runs of its own inside those around it, and no
// text needs more than a few. Past this, or past the embeddings a block may
// hold (kMaxBidiEmbeddingsPerBlock), such an element loses what makes it one.
inline constexpr std::size_t kMaxBidiNesting = 8;

struct AttributeDecision {
  // placeholder: the element (an image) is left out and this text shown in its place.
  enum class Kind { keep, replace, remove, rename, placeholder };
  Kind kind = Kind::keep;
  std::string value;  // the new value when replaced, the new name when renamed, the text of a placeholder

  static AttributeDecision keep() { return {Kind::keep, {}}; }
  static AttributeDecision remove() { return {Kind::remove, {}}; }
  static AttributeDecision replace(std::string value) { return {Kind::replace, std::move(value)}; }
  static AttributeDecision rename(std::string name) { return {Kind::rename, std::move(name)}; }
  static AttributeDecision placeholder(std::string text) { return {Kind::placeholder, std::move(text)}; }
};

// Judges one attribute that survived the lists and the scheme check. Element
// and attribute names are lower case. A remote image not loaded because
// remote images are not allowed adds its address to blocked_images, as does
// each remote address of a style declaration left out for it. An image of a
// data: address, or of the message's own part, is shown only as
// judge_image_data_url allows: one too large gives a placeholder. A font's
// `face` keeps kMaxFontNames names; `dir` and the style keep to the context.
AttributeDecision filter_attribute(std::string_view element, std::string_view attribute, std::string_view value,
                                   const RenderOptions& options, BlockedImages& blocked_images,
                                   const StyleContext& context = {});

// Whether a kept element opens a bidirectional embedding of its own, with
// its `dir` and style as written (empty when none).
bool opens_bidi(std::string_view element, bool has_dir, std::string_view written_style);

// The columns a cell spans, within the bound: 1 when its colspan is missing
// or unreadable.
std::size_t column_span(std::string_view colspan);

// A colspan or rowspan read as a browser reads it and written back within
// the bounds, never as sent; rowspan 0 ("to the end") counts as one.
// `rows_left` is the number of rows from the cell's own to its section's
// end, `columns` what column_span gives for the cell.
AttributeDecision filter_span(std::string_view attribute, std::string_view value, std::size_t rows_left,
                              std::size_t columns);

}  // namespace tovra
