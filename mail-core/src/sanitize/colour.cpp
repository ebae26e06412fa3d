/*
 * Reads CSS colour values into RGB and computes the luminance and contrast used to compare
 * colours. parse_css_color normalizes the text and hands it to the hex reader, the rgb()/rgba()
 * reader or the name table; no result means the value is unknown, malformed or too transparent to
 * count. Numbers go through parse_number and channel_number, and limit_channel brings them into 0
 * to 255 at the end.
 */
#include "sanitize/colour.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/hex.hpp"
#include "common/text.hpp"

namespace tovra {
namespace {

struct NamedColour {
  std::string_view name;
  Rgb colour;
};

// Names must be in lower case, because the lookup compares them with lowered text.
constexpr std::array<NamedColour, 33> kNamedColours = {{
    {"red", {0xff, 0x00, 0x00}},       {"black", {0x00, 0x00, 0x00}},     {"yellow", {0xff, 0xff, 0x00}},
    {"blue", {0x00, 0x00, 0xff}},      {"white", {0xff, 0xff, 0xff}},     {"orange", {0xff, 0xa5, 0x00}},
    {"gray", {0x80, 0x80, 0x80}},      {"green", {0x00, 0x80, 0x00}},     {"purple", {0x80, 0x00, 0x80}},
    {"grey", {0x80, 0x80, 0x80}},      {"olive", {0x80, 0x80, 0x00}},     {"silver", {0xc0, 0xc0, 0xc0}},
    {"navy", {0x00, 0x00, 0x80}},      {"ivory", {0xff, 0xff, 0xf0}},     {"maroon", {0x80, 0x00, 0x00}},
    {"teal", {0x00, 0x80, 0x80}},      {"beige", {0xf5, 0xf5, 0xdc}},     {"fuchsia", {0xff, 0x00, 0xff}},
    {"lime", {0x00, 0xff, 0x00}},      {"azure", {0xf0, 0xff, 0xff}},     {"magenta", {0xff, 0x00, 0xff}},
    {"aqua", {0x00, 0xff, 0xff}},      {"linen", {0xfa, 0xf0, 0xe6}},     {"dimgray", {0x69, 0x69, 0x69}},
    {"cyan", {0x00, 0xff, 0xff}},      {"darkgray", {0xa9, 0xa9, 0xa9}},  {"dimgrey", {0x69, 0x69, 0x69}},
    {"snow", {0xff, 0xfa, 0xfa}},      {"darkgrey", {0xa9, 0xa9, 0xa9}},  {"whitesmoke", {0xf5, 0xf5, 0xf5}},
    {"lightgray", {0xd3, 0xd3, 0xd3}}, {"lightgrey", {0xd3, 0xd3, 0xd3}}, {"ghostwhite", {0xf8, 0xf8, 0xff}},
}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number as the usual floating-point notation writes it: optional
// sign, digits with an optional fraction (at least one digit in all), an
// optional exponent; or inf, infinity, nan in any case. Read independently of
// the process locale.
std::optional<double> parse_number(std::string_view text) {
  bool negative = false;
  // The sign is taken off first because std::from_chars accepts no leading plus. A second sign, as
  // in "+-5", then fails for lack of a digit.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const std::string lower = ascii_lower(text);
  if (lower == "inf" || lower == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  if (lower == "nan") return std::nan("");
  // This scan checks the whole shape before the conversion: ".5" and "5." pass, while "." and "1e"
  // don't.
  std::size_t at = 0;
  std::size_t digits = 0;
  while (at < text.size() && is_digit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && is_digit(text[at])) ++at, ++digits;
  }
  if (digits == 0) return std::nullopt;
  bool exponent_negative = false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) exponent_negative = text[at++] == '-';
    const std::size_t exponent_start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at == exponent_start) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars leaves value untouched when out of range, so the exponent's sign decides: 1e999
  // becomes infinity, 1e-999 becomes 0.
  if (error == std::errc::result_out_of_range) {
    value = exponent_negative ? 0.0 : HUGE_VAL;
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// A number, or a percentage of 255 when it ends in one "%".
std::optional<double> channel_number(std::string_view text) {
  text = trim(text);
  if (text.ends_with('%')) {
    const auto percent = parse_number(text.substr(0, text.size() - 1));
    if (!percent) return std::nullopt;
    // "50%" comes to about 127.5, which limit_channel cuts to 127.
    return *percent * 2.55;
  }
  return parse_number(text);
}

std::uint8_t limit_channel(double value) {
  // Clamping leaves NaN as it is, and converting NaN to an integer is undefined. Infinities need
  // no such case, as they clamp to 0 or 255.
  if (std::isnan(value)) return 0;
  return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

// The alpha of #rgba or #rrggbbaa, 0..1; nothing when it is no hex digit.
std::optional<double> hex_alpha(std::string_view digits) {
  if (digits.size() == 4) {
    const int d = hex_value(digits[3]);
    if (d < 0) return std::nullopt;
    // A single digit stands for itself doubled, and 17 * d equals 16 * d + d: "8" is 0x88, 136, or
    // about 0.53.
    return 17 * d / 255.0;
  }
  if (digits.size() == 8) {
    const int high = hex_value(digits[6]);
    const int low = hex_value(digits[7]);
    if (high < 0 || low < 0) return std::nullopt;
    return (high * 16 + low) / 255.0;
  }
  // Three and six digits carry no alpha; the caller treats that as opaque.
  return std::nullopt;
}

std::optional<Rgb> parse_hex(std::string_view digits) {
  const bool short_form = digits.size() == 3 || digits.size() == 4;
  const bool long_form = digits.size() == 6 || digits.size() == 8;
  if (!short_form && !long_form) return std::nullopt;
  std::array<int, 3> channels{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (short_form) {
      const int d = hex_value(digits[i]);
      if (d < 0) return std::nullopt;
      // For "f80" the channels are 255, 136 and 0.
      channels[i] = 17 * d;
    } else {
      const int high = hex_value(digits[2 * i]);
      const int low = hex_value(digits[2 * i + 1]);
      if (high < 0 || low < 0) return std::nullopt;
      channels[i] = high * 16 + low;
    }
  }
  // Too transparent gives no colour, as in rgba(): #0000 is no black
  // background. An alpha that is no hex digit is ignored.
  if (const auto alpha = hex_alpha(digits); alpha && *alpha < kMinimumAlpha) return std::nullopt;
  return Rgb{static_cast<std::uint8_t>(channels[0]), static_cast<std::uint8_t>(channels[1]),
             static_cast<std::uint8_t>(channels[2])};
}

// True when a fourth (alpha) piece is readable and too transparent.
bool too_transparent(std::string_view piece) {
  piece = trim(piece);
  std::string_view number = piece;
  while (number.ends_with('%')) number.remove_suffix(1);
  auto alpha = parse_number(number);
  // An unreadable alpha counts as opaque, so the colour is kept. So does NaN, since its comparison
  // below is false.
  if (!alpha) return false;
  // "50%" becomes 0.5, on the same scale as a plain number.
  if (piece.find('%') != std::string_view::npos) *alpha /= 100;
  return *alpha < kMinimumAlpha;
}

// Accepts comma, blank and slash alike, so "255, 0, 0, 0.5" and "255 0 0 / 50%" both split into
// four pieces. A missing closing parenthesis does no harm.
std::optional<Rgb> parse_rgb_function(std::string_view arguments) {
  while (arguments.ends_with(')')) arguments.remove_suffix(1);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Runs one step past the end, so the last piece is stored too.
  for (std::size_t i = 0; i <= arguments.size(); ++i) {
    if (i == arguments.size() || arguments[i] == ',' || arguments[i] == '/' || arguments[i] == ' ') {
      const std::string_view piece = arguments.substr(start, i - start);
      // The gap between a comma and the blank after it is an empty piece and must not count as a
      // channel.
      if (!trim(piece).empty()) pieces.push_back(piece);
      start = i + 1;
    }
  }
  if (pieces.size() < 3) return std::nullopt;
  // Pieces after the fourth are ignored.
  if (pieces.size() >= 4 && too_transparent(pieces[3])) return std::nullopt;
  const auto red = channel_number(pieces[0]);
  const auto green = channel_number(pieces[1]);
  // Blue comes back already limited to a byte, while red and green are still doubles and are
  // limited below.
  const auto blue = parse_color_channel(pieces[2]);
  if (!red || !green || !blue) return std::nullopt;
  return Rgb{limit_channel(*red), limit_channel(*green), *blue};
}

}  // namespace

std::optional<std::uint8_t> parse_color_channel(std::string_view text) {
  const auto number = channel_number(text);
  if (!number) return std::nullopt;
  return limit_channel(*number);
}

std::optional<Rgb> parse_css_color(std::string_view value) {
  const std::string text = ascii_lower(trim(value));
  if (text.empty()) return std::nullopt;
  if (text.starts_with('#')) return parse_hex(std::string_view(text).substr(1));
  // The prefix includes the parenthesis, so "rgb (" with a blank isn't recognized.
  if (text.starts_with("rgb(")) return parse_rgb_function(std::string_view(text).substr(4));
  if (text.starts_with("rgba(")) return parse_rgb_function(std::string_view(text).substr(5));
  // currentcolor, transparent, inherit and initial are not in the table either.
  for (const auto& named : kNamedColours) {
    if (named.name == text) return named.colour;
  }
  return std::nullopt;
}

// The WCAG relative luminance, from 0 for black to 1 for white. Each channel is made linear before
// weighting, because sRGB values aren't proportional to light.
double relative_luminance(Rgb colour) {
  const auto linear = [](std::uint8_t channel) {
    const double s = channel / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

// The order of the arguments doesn't matter. Black against white gives 1.05 / 0.05 = 21, equal
// luminances give 1, and the added 0.05 keeps the divisor above zero.
double contrast_ratio(double l1, double l2) {
  const auto [darker, lighter] = std::minmax(l1, l2);
  return (lighter + 0.05) / (darker + 0.05);
}

std::string format_hex(Rgb colour) {
  // Seven characters and the terminating zero; a byte never needs more than two hex digits.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
  return text;
}

}  // namespace tovra
