#pragma once
// The rules applied to every inline `style` and `bgcolor` of received HTML:
// properties that can move, hide, overlay or animate content are dropped,
// remote resources are dropped unless remote images are allowed, and with
// readable colours on, text keeps a contrast of 4.5 against its background on
// the reading pane's white page.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sanitize/blocked_images.hpp"
#include "sanitize/image_source.hpp"
#include "sanitize/shadow_bound.hpp"

namespace tovra {

struct StyleDeclaration {
  std::string property;  // lower-case
  std::string value;     // trimmed, without trailing "!important", never empty
};

// Names a font list may give: the page asks the system's fonts for each name
// of each element, and a list of thousands froze the window for seconds. No
// style needs more than a few fall-backs.
inline constexpr std::size_t kMaxFontNames = 8;

// Columns an element may lay out its content in. A page balances the columns
// of a box by laying out its content again and again, and columns inside
// columns multiply: one box of ten columns around 200 nested blocks took
// WebKitGTK 4 to 10 s, of three 0.1 s; newsletters use two or three. A width
// asks for as many columns as fit, so only a count is kept, and only on an
// element that is not inside columns already.
inline constexpr std::size_t kMaxColumnCount = 3;

// What the elements around a style leave it free to do.
struct StyleContext {
  // Not inside an element laid out in columns.
  bool columns_allowed = true;
  // Not past the bounds on bidirectional embeddings (see shown_characters.hpp).
  bool bidi_allowed = true;
  // What the message's images have left (image_source.hpp); none when only
  // each image alone is bounded.
  ImageBudget* images = nullptr;
  // What the message's shadows have left (shadow_bound.hpp); none when only
  // each shadow alone is bounded.
  ShadowBudget* shadows = nullptr;
  // Counts the remote images left out while remote images are not allowed;
  // none when they are not counted.
  BlockedImages* blocked_images = nullptr;
};

// A declaration that loads a remote image, once remote images are allowed,
// is written under this prefix: a custom property the page does not fetch
// from until the message's image budget holds the image (mail-body.js), then
// writes it back under its own name. A property of that name is read as the
// one it holds, under every rule of that one.
inline constexpr std::string_view kHeldRemotePrefix = "--remote-";

// Sanitised HTML with every held declaration under its own name again: a
// quotation sent to others shows what the sender wrote.
std::string release_held_declarations(std::string_view sanitized_html);

// "property: value" -> declaration; nothing without ":" or with an empty side.
std::optional<StyleDeclaration> parse_style_declaration(std::string_view text);

// The new value of a `style` attribute; nothing means the attribute is removed.
// A declaration that loads remote images is left out and its images counted
// when they are not allowed, and held as above when they are.
// Besides the rules above: grid placement and tracks, reflections and masks
// are dropped (each can make the page lay out or draw without end), box
// shadows are bounded (shadow_bound.hpp), filters dropped, a data:
// image must be one the page is given (image_source.hpp), font lists are cut
// to kMaxFontNames, and columns and bidirectional settings are kept only as
// the context allows.
std::optional<std::string> rewrite_style(std::string_view value, bool load_remote_images,
                                         bool force_readable_colors, const StyleContext& context = {});

// Whether a style as rewrite_style writes it lays the element out in columns.
bool style_sets_columns(std::string_view written);
// Whether it opens a bidirectional embedding, isolate or override.
bool style_sets_bidi(std::string_view written);

enum class BgcolorVerdict { keep, remove };

// A `bgcolor` too dark for the default text colour is removed (leaving the
// white page); one that is no colour stays.
BgcolorVerdict check_bgcolor(std::string_view value);

}  // namespace tovra
