#include "sanitize/readable_style.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "common/text.hpp"
#include "sanitize/colour.hpp"
#include "sanitize/css_syntax.hpp"
#include "sanitize/image_source.hpp"
#include "sanitize/shadow_bound.hpp"
#include "sanitize/url_scheme.hpp"

namespace tovra {
namespace {

// Properties that can move, hide, overlay or animate content; filters also
// paint slowly without bound (a stack of boxes each blurring what lies under
// it held the page's painters for minutes).
constexpr std::array<std::string_view, 17> kDroppedProperties = {
    "position",   "z-index",        "float",   "clip",          "clip-path",
    "transform",  "filter",         "mix-blend-mode", "opacity", "visibility",
    "pointer-events", "content",    "-webkit-text-fill-color", "text-shadow",
    "animation",  "transition",     "backdrop-filter"};

// Whole families dropped in every spelling: grid placement and tracks (a
// span of a million rows is a grid of a million rows, laid out for minutes;
// grid is dropped rather than clamped, and the items of a grid then flow one
// to a row), reflections (each draws its box again, and nested ones double
// at every level) and masks (images drawn over content, which can also hide
// it, including the mask-box images of older engines).
bool in_dropped_family(std::string_view name) {
  for (const std::string_view family : {std::string_view("grid"), std::string_view("mask")}) {
    if (name == family || (name.starts_with(family) && name.substr(family.size()).starts_with('-'))) return true;
  }
  return name == "box-reflect";
}

bool is_dropped_property(std::string_view property) {
  const auto listed = [](std::string_view name) {
    return std::find(kDroppedProperties.begin(), kDroppedProperties.end(), name) != kDroppedProperties.end();
  };
  // A vendor-prefixed spelling does in the browser what the plain one does.
  const std::string_view unprefixed = without_vendor_prefix(property);
  return listed(property) || listed(unprefixed) || in_dropped_family(property) || in_dropped_family(unprefixed);
}

// The column count a `column-count` or `columns` value asks for, within the
// bound; nothing for "auto", a width alone or anything not a plain number.
std::optional<std::size_t> column_count(std::string_view value, bool shorthand) {
  const std::string read = css_without_comments(value);
  const std::vector<std::string_view> words = shorthand ? split_whitespace(read) : std::vector{trim(read)};
  for (const std::string_view word : words) {
    if (word.empty() || word.find_first_not_of("0123456789") != std::string_view::npos) continue;
    std::size_t count = 0;
    for (const char digit : word) {
      count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(digit - '0'), kMaxColumnCount);
    }
    return std::max<std::size_t>(count, 1);
  }
  return std::nullopt;
}

// Every trailing "!important" goes, however many and however spaced, so a
// rewritten declaration reads back as itself.
std::string_view without_importance(std::string_view value) {
  value = trim(value);
  while (value.ends_with("!important")) {
    value.remove_suffix(std::string_view("!important").size());
    value = trim(value);
  }
  return value;
}

// Applies the bounds on layout to one declaration: false drops it, else it
// may have been rewritten within them.
bool bound_layout(StyleDeclaration& declaration, const StyleContext& context) {
  const std::string_view name = without_vendor_prefix(declaration.property);
  if (name == "direction" || name == "unicode-bidi") return context.bidi_allowed;
  if (name == "column-width") return false;
  if (name == "column-count" || name == "columns") {
    const auto count = context.columns_allowed ? column_count(declaration.value, name == "columns") : std::nullopt;
    if (!count) return false;
    declaration.property = "column-count";
    declaration.value = std::to_string(*count);
    return true;
  }
  if (name == "box-shadow") {
    auto bounded = bounded_box_shadow(declaration.value, context.shadows);
    if (!bounded) return false;
    declaration.value = std::move(*bounded);
    return true;
  }
  if (name == "font-family" || name == "font") {
    // A var() could bring in a list of any length.
    if (inspect_css_value(declaration.value).substitutes) return false;
    // A list cut after an item marked important must not end in the mark.
    declaration.value = std::string(without_importance(css_first_items(declaration.value, kMaxFontNames)));
    return !declaration.value.empty();
  }
  return true;
}

// An image in a data: address must be one the page is given; others are the
// sender's own business and judged by scheme only.
// Those of a value kept take what they cost from the message's images.
bool shows_images(const std::vector<std::string>& urls, ImageBudget* budget) {
  return std::all_of(urls.begin(), urls.end(), [budget](const std::string& url) {
    return url_scheme(url) != "data" || judge_image_data_url(url, budget) == ImageVerdict::shown;
  });
}

bool is_remote_url(const std::string& url) {
  const std::optional<std::string> scheme = url_scheme(url);
  return scheme == "http" || scheme == "https";
}

// The addresses of a value the page would fetch from the web.
std::size_t remote_url_count(const CssValueFacts& facts) {
  return static_cast<std::size_t>(std::count_if(facts.urls.begin(), facts.urls.end(), is_remote_url));
}

// Whether every "(" is closed, counted as split_declarations counts them.
bool parentheses_balance(std::string_view value) {
  int depth = 0;
  for (char c : value) {
    if (c == '(') ++depth;
    if (c == ')') depth = std::max(0, depth - 1);
  }
  return depth == 0;
}

// Splits at each ";" outside parentheses; quotes have no effect.
std::vector<std::string_view> split_declarations(std::string_view value) {
  std::vector<std::string_view> pieces;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '(') {
      ++depth;
    } else if (value[i] == ')') {
      depth = std::max(0, depth - 1);
    } else if (value[i] == ';' && depth == 0) {
      pieces.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(value.substr(start));
  return pieces;
}

// The declarations whose property the browser reads as the name we judge;
// the name is kept in that decoded form, so what is checked is what is written.
std::vector<StyleDeclaration> read_declarations(std::string_view value) {
  std::vector<StyleDeclaration> declarations;
  for (std::string_view piece : split_declarations(value)) {
    auto declaration = parse_style_declaration(piece);
    if (!declaration) continue;
    auto name = css_property_name(declaration->property);
    if (!name) continue;
    declaration->property = std::move(*name);
    declarations.push_back(std::move(*declaration));
  }
  return declarations;
}

// A value as the browser reads it for its colour: comments are no part of
// it, so "#000/**/" is black and "!important" may stand before a comment.
std::string colour_value(std::string_view value) {
  const std::string read = css_without_comments(value);
  std::string_view rest = trim(read);
  while (rest.ends_with("!important")) rest = trim(rest.substr(0, rest.size() - std::string_view("!important").size()));
  return std::string(rest);
}

std::optional<Rgb> background_colour(const std::vector<StyleDeclaration>& declarations) {
  for (auto it = declarations.rbegin(); it != declarations.rend(); ++it) {
    if (it->property == "background") {
      const std::string value = colour_value(it->value);
      for (std::string_view part : split_whitespace(value)) {
        if (auto colour = parse_css_color(part)) return colour;
      }
    } else if (it->property == "background-color") {
      if (auto colour = parse_css_color(colour_value(it->value))) return colour;
    }
  }
  return std::nullopt;
}

std::optional<Rgb> foreground_colour(const std::vector<StyleDeclaration>& declarations) {
  for (auto it = declarations.rbegin(); it != declarations.rend(); ++it) {
    if (it->property != "color") continue;
    if (auto colour = parse_css_color(colour_value(it->value))) return colour;
  }
  return std::nullopt;
}

// The text colour for a background the default text colour cannot stand on.
Rgb text_colour_for(double background_luminance) {
  return background_luminance > kLightBackgroundLuminance ? kTextOnLight : kTextOnDark;
}

// The colour a `color` declaration is written with, or nothing to leave it out.
std::optional<Rgb> readable_foreground(std::optional<Rgb> foreground, std::optional<Rgb> background) {
  if (!foreground) return std::nullopt;
  const double fg = relative_luminance(*foreground);
  if (!background) {
    if (contrast_ratio(fg, kWhiteLuminance) < kMinimumContrast) return std::nullopt;
    return foreground;
  }
  const double bg = relative_luminance(*background);
  if (contrast_ratio(fg, bg) >= kMinimumContrast) return foreground;
  if (contrast_ratio(bg, kReferenceLuminance) >= kMinimumContrast) return kReferenceText;
  return text_colour_for(bg);
}

// Whether a value may be written as the sender spelled it: it must end where
// the browser ends it, fetch nothing unless remote images are allowed, call
// no expression() and point only at allowed schemes.
bool may_write_verbatim(const StyleDeclaration& declaration, bool load_remote_images, ImageBudget* budget) {
  const CssValueFacts facts = inspect_css_value(declaration.value);
  if (!facts.self_contained || facts.has_expression) return false;
  // The splitter above counts parentheses inside strings and comments too,
  // so the written value must read back as one piece when it stands alone: a
  // "(" in a string would swallow the colour written after it, and a ";" in
  // a string, left whole only because a "(" in a comment before the name was
  // counted, would cut the value in two.
  if (!parentheses_balance(declaration.value) || split_declarations(declaration.value).size() != 1) return false;
  if (facts.loads_resource && !load_remote_images) return false;
  return std::all_of(facts.urls.begin(), facts.urls.end(),
                     [](const std::string& url) { return passes_scheme_check(url); }) &&
         shows_images(facts.urls, budget);
}

}  // namespace

std::optional<StyleDeclaration> parse_style_declaration(std::string_view text) {
  text = trim(text);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string property = ascii_lower(trim(text.substr(0, colon)));
  const std::string_view value = without_importance(text.substr(colon + 1));
  if (property.empty() || value.empty()) return std::nullopt;
  return StyleDeclaration{std::move(property), std::string(value)};
}

std::optional<std::string> rewrite_style(std::string_view value, bool load_remote_images,
                                         bool force_readable_colors, const StyleContext& context) {
  // Colours are judged on what is written: a background the browser would
  // never see must not earn the text a light colour on the white page.
  std::vector<StyleDeclaration> kept;
  for (StyleDeclaration& declaration : read_declarations(value)) {
    // A held declaration is read as the one it holds, so that a style
    // written here reads back as itself and a sender's gains nothing.
    if (declaration.property.starts_with(kHeldRemotePrefix)) {
      while (declaration.property.starts_with(kHeldRemotePrefix)) declaration.property.erase(0, kHeldRemotePrefix.size());
      // What the prefix holds must be a property name of its own.
      std::optional<std::string> held = css_property_name(declaration.property);
      if (!held) continue;
      declaration.property = std::move(*held);
    }
    if (is_dropped_property(declaration.property) || !bound_layout(declaration, context)) continue;
    // A remote image in a style is one the banner counts, and, once allowed,
    // one the page holds until the message's images leave it room.
    if (const CssValueFacts facts = inspect_css_value(declaration.value); remote_url_count(facts) > 0) {
      if (!load_remote_images) {
        for (const std::string& url : facts.urls) {
          if (context.blocked_images != nullptr && is_remote_url(url)) context.blocked_images->add(url);
        }
        continue;
      }
      if (!may_write_verbatim(declaration, load_remote_images, context.images)) continue;
      kept.push_back(std::move(declaration));
      continue;
    }
    if (!load_remote_images && declaration.property.starts_with("background") &&
        declaration.value.find("url(") != std::string::npos) {
      continue;
    }
    // Under readable colours a `color` is written afresh from its parsed value.
    const bool rewritten_colour = declaration.property == "color" && force_readable_colors;
    if (!rewritten_colour && !may_write_verbatim(declaration, load_remote_images, context.images)) continue;
    kept.push_back(std::move(declaration));
  }
  const auto background = background_colour(kept);
  const auto foreground = foreground_colour(kept);

  std::vector<std::string> written;
  bool colour_written = false;
  for (const StyleDeclaration& declaration : kept) {
    if (declaration.property == "color" && force_readable_colors) {
      if (auto colour = readable_foreground(foreground, background)) {
        written.push_back("color:" + format_hex(*colour));
        colour_written = true;
      }
      continue;
    }
    // Colours were judged with the held ones, which the page shows whole.
    const bool held = remote_url_count(inspect_css_value(declaration.value)) > 0;
    written.push_back((held ? std::string(kHeldRemotePrefix) : std::string()) + declaration.property + ":" +
                      declaration.value);
  }
  if (force_readable_colors && !colour_written && background) {
    const double bg = relative_luminance(*background);
    if (contrast_ratio(bg, kReferenceLuminance) < kMinimumContrast) {
      written.push_back("color:" + format_hex(text_colour_for(bg)));
    }
  }
  if (written.empty()) return std::nullopt;
  std::string out;
  for (const std::string& entry : written) {
    if (!out.empty()) out += ';';
    out += entry;
  }
  return out;
}

bool style_sets_columns(std::string_view written) {
  const auto declarations = read_declarations(written);
  return std::any_of(declarations.begin(), declarations.end(), [](const StyleDeclaration& declaration) {
    const std::string_view name = without_vendor_prefix(declaration.property);
    return name == "column-count" || name == "columns" || name == "column-width";
  });
}

bool style_sets_bidi(std::string_view written) {
  const auto declarations = read_declarations(written);
  return std::any_of(declarations.begin(), declarations.end(), [](const StyleDeclaration& declaration) {
    const std::string_view name = without_vendor_prefix(declaration.property);
    return name == "direction" || name == "unicode-bidi";
  });
}

BgcolorVerdict check_bgcolor(std::string_view value) {
  const auto colour = parse_css_color(value);
  if (!colour) return BgcolorVerdict::keep;
  return contrast_ratio(relative_luminance(*colour), kReferenceLuminance) < kMinimumContrast ? BgcolorVerdict::remove
                                                                                              : BgcolorVerdict::keep;
}

// The sanitiser writes each style as one attribute of declarations joined by
// ";", every quote inside it and in text escaped: ` style="` begins one and
// the next quote ends it.
std::string release_held_declarations(std::string_view sanitized_html) {
  constexpr std::string_view kStyleStart = " style=\"";
  std::string out;
  out.reserve(sanitized_html.size());
  std::size_t at = 0;
  for (std::size_t found; (found = sanitized_html.find(kStyleStart, at)) != std::string_view::npos;) {
    const std::size_t value_start = found + kStyleStart.size();
    const std::size_t value_end = sanitized_html.find('"', value_start);
    if (value_end == std::string_view::npos) break;
    out.append(sanitized_html.substr(at, value_start - at));
    const std::string_view value = sanitized_html.substr(value_start, value_end - value_start);
    for (std::size_t start = 0; start <= value.size();) {
      std::size_t end = value.find(';', start);
      if (end == std::string_view::npos) end = value.size();
      std::string_view declaration = value.substr(start, end - start);
      if (declaration.starts_with(kHeldRemotePrefix)) declaration.remove_prefix(kHeldRemotePrefix.size());
      out.append(declaration);
      if (end < value.size()) out += ';';
      start = end + 1;
    }
    at = value_end;
  }
  out.append(sanitized_html.substr(at));
  return out;
}

}  // namespace tovra
