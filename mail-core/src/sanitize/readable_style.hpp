#pragma once
// The rules applied to every inline `style` and `bgcolor` of received HTML:
// properties that can move, hide, overlay or animate content are dropped,
// remote resources are dropped unless remote images are allowed, and with
// readable colours on, text keeps a contrast of 4.5 against its background on
// the reading pane's white page.

#include <optional>
#include <string>
#include <string_view>

namespace tovra {

struct StyleDeclaration {
  std::string property;  // lower-case
  std::string value;     // trimmed, without trailing "!important", never empty
};

// "property: value" -> declaration; nothing without ":" or with an empty side.
std::optional<StyleDeclaration> parse_style_declaration(std::string_view text);

// The new value of a `style` attribute; nothing means the attribute is removed.
std::optional<std::string> rewrite_style(std::string_view value, bool load_remote_images,
                                         bool force_readable_colors);

enum class BgcolorVerdict { keep, remove };

// A `bgcolor` too dark for the default text colour is removed (leaving the
// white page); one that is no colour stays.
BgcolorVerdict check_bgcolor(std::string_view value);

}  // namespace tovra
