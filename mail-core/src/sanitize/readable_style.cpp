#include "sanitize/readable_style.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "common/text.hpp"
#include "sanitize/colour.hpp"
#include "sanitize/css_syntax.hpp"
#include "sanitize/url_scheme.hpp"

namespace tovra {
namespace {

// Properties that can move, hide, overlay or animate content.
constexpr std::array<std::string_view, 16> kDroppedProperties = {
    "position",   "z-index",        "float",   "clip",          "clip-path",
    "transform",  "filter",         "mix-blend-mode", "opacity", "visibility",
    "pointer-events", "content",    "-webkit-text-fill-color", "text-shadow",
    "animation",  "transition"};

bool is_dropped_property(std::string_view property) {
  const auto listed = [](std::string_view name) {
    return std::find(kDroppedProperties.begin(), kDroppedProperties.end(), name) != kDroppedProperties.end();
  };
  // A vendor-prefixed spelling does in the browser what the plain one does.
  return listed(property) || listed(without_vendor_prefix(property));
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
bool may_write_verbatim(const StyleDeclaration& declaration, bool load_remote_images) {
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
                     [](const std::string& url) { return passes_scheme_check(url); });
}

}  // namespace

std::optional<StyleDeclaration> parse_style_declaration(std::string_view text) {
  text = trim(text);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string property = ascii_lower(trim(text.substr(0, colon)));
  std::string_view value = trim(text.substr(colon + 1));
  // Every trailing "!important" goes, however many and however spaced, so a
  // rewritten declaration reads back as itself.
  while (value.ends_with("!important")) {
    value.remove_suffix(std::string_view("!important").size());
    value = trim(value);
  }
  value = trim(value);
  if (property.empty() || value.empty()) return std::nullopt;
  return StyleDeclaration{std::move(property), std::string(value)};
}

std::optional<std::string> rewrite_style(std::string_view value, bool load_remote_images,
                                         bool force_readable_colors) {
  // Colours are judged on what is written: a background the browser would
  // never see must not earn the text a light colour on the white page.
  std::vector<StyleDeclaration> kept;
  for (StyleDeclaration& declaration : read_declarations(value)) {
    if (is_dropped_property(declaration.property)) continue;
    if (!load_remote_images && declaration.property.starts_with("background") &&
        declaration.value.find("url(") != std::string::npos) {
      continue;
    }
    // Under readable colours a `color` is written afresh from its parsed value.
    const bool rewritten_colour = declaration.property == "color" && force_readable_colors;
    if (!rewritten_colour && !may_write_verbatim(declaration, load_remote_images)) continue;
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
    written.push_back(declaration.property + ":" + declaration.value);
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

BgcolorVerdict check_bgcolor(std::string_view value) {
  const auto colour = parse_css_color(value);
  if (!colour) return BgcolorVerdict::keep;
  return contrast_ratio(relative_luminance(*colour), kReferenceLuminance) < kMinimumContrast ? BgcolorVerdict::remove
                                                                                              : BgcolorVerdict::keep;
}

}  // namespace tovra
