#pragma once
// The small CSS colour parser and the WCAG luminance and contrast formulas
// behind the readable-colour rules. No alpha channel: a colour either parses
// to three channels or gives no colour.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The reading pane's default text colour #1f2937 and its relative luminance,
// used as this constant rather than recomputed.
inline constexpr Rgb kReferenceText{0x1f, 0x29, 0x37};
inline constexpr double kReferenceLuminance = 0.021530180889268464;
inline constexpr double kWhiteLuminance = 1.0;
inline constexpr double kMinimumContrast = 4.5;
inline constexpr double kLightBackgroundLuminance = 0.45;
inline constexpr Rgb kTextOnLight{0x11, 0x18, 0x27};  // #111827
inline constexpr Rgb kTextOnDark{0xf8, 0xfa, 0xfc};   // #f8fafc
// A colour more transparent than this (rgba(), #rgba, #rrggbbaa) gives no colour.
inline constexpr double kMinimumAlpha = 0.6;

// #rgb, #rgba, #rrggbb, #rrggbbaa, rgb()/rgba() with numbers
// or percentages, and 33 colour names; anything else gives nothing.
std::optional<Rgb> parse_css_color(std::string_view value);

// One channel of rgb(): a number or a percentage, limited to 0..255, fraction cut off.
std::optional<std::uint8_t> parse_color_channel(std::string_view text);

// WCAG 2.0 relative luminance, 0..1.
double relative_luminance(Rgb colour);

// (the larger + 0.05) / (the smaller + 0.05).
double contrast_ratio(double l1, double l2);

// "#rrggbb" in lower-case hexadecimal.
std::string format_hex(Rgb colour);

}  // namespace tovra
