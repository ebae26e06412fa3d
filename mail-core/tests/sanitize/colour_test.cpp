/*
 * Checks how CSS colour text becomes an RGB value or nothing, and how such colours are then
 * weighed for readability. The parser's results feed the later tests: luminance is taken from a
 * colour, contrast from two luminances, and the background check takes the raw attribute text and
 * answers keep or remove. The named colours below are shared constants, and no test changes shared
 * state.
 */
#include "sanitize/colour.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "sanitize/readable_style.hpp"

namespace tovra {
namespace {

// An empty expected value means the parser must give no colour, which differs from giving black.
struct ColourCase {
  const char* input;
  std::optional<Rgb> expected;
};

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};

// Turning both sides into text makes a failure print hex colours, and lets an empty result be
// compared like any other.
std::string show(const std::optional<Rgb>& colour) { return colour ? format_hex(*colour) : "no colour"; }

// Transparency is cut at 0.6: the short form's digit 8 is 0x88/255, about 0.53, and is refused,
// while 9 is 0x99/255, exactly 0.6, and passes. Percentages scale by 2.54, so 50% gives 127 and
// 100% gives 254, not 255.
TEST(ParseCssColor, Table) {
  const ColourCase cases[] = {
      {"#FFF", kWhite},
      {"#fffz", kWhite},  // fourth digit is alpha, ignored whatever it holds
      {"#ffff0", std::nullopt},
      {"#ff", std::nullopt},
      {"#", std::nullopt},
      {"#123456ff", Rgb{0x12, 0x34, 0x56}},
      {"#12345678", std::nullopt},  // alpha 0.47: too transparent, as in rgba()
      {"#0000", std::nullopt},
      {"#00000000", std::nullopt},
      {"#0008", std::nullopt},
      {"#0009", kBlack},  // alpha 0.6 exactly
      {"#1234567z", Rgb{0x12, 0x34, 0x56}},
      {"#12x456", std::nullopt},
      {"#abc", Rgb{0xaa, 0xbb, 0xcc}},
      {"  #000000  ", kBlack},
      {"#\xC3\xA9\xC3\xA9", std::nullopt},  // four bytes, not hexadecimal
      {"RGB( 255 , 0 , 0 )", kRed},
      {"rgb(100%, 50%, 0%)", Rgb{254, 127, 0}},
      {"rgb(300, -5, 10.9)", Rgb{255, 0, 10}},
      {"rgb(1e2, +2.5E1, .5)", Rgb{100, 25, 0}},
      {"rgb(0 0 0)", kBlack},
      {"rgb(255,0,0", kRed},
      {"rgb(255,0,0)))", kRed},
      {"rgba(0, 0, 0, 0.5)", std::nullopt},
      {"rgba(0, 0, 0, 50%)", std::nullopt},
      {"rgb(0 0 0 / 0.2)", std::nullopt},
      {"rgba(0, 0, 0, 0.6)", kBlack},
      {"rgba(0, 0, 0, 60%)", kBlack},
      {"rgba(0, 0, 0, x)", kBlack},  // an alpha that is no number is ignored
      {"rgba(0, 0, 0, 1, 0)", kBlack},
      {"rgb(0, 0)", std::nullopt},
      {"rgb(a, 0, 0)", std::nullopt},
      {"rgb(0, 0, 50%%)", std::nullopt},
      {"rgb(0x10, 0, 0)", std::nullopt},
      {"rgb(inf, nan, -inf)", Rgb{255, 0, 0}},
      {"rgb(1,,2,,3)", Rgb{1, 2, 3}},
      {"rgb (1,2,3)", std::nullopt},
      {"Grey", Rgb{0x80, 0x80, 0x80}},
      {"GREY", Rgb{0x80, 0x80, 0x80}},
      {"whitesmoke", Rgb{0xf5, 0xf5, 0xf5}},
      {"rebeccapurple", std::nullopt},
      {"transparent", std::nullopt},
      {"currentColor", std::nullopt},
      {"inherit", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(parse_css_color(c.input)), show(c.expected)) << c.input;
  }
}

// Fractions are cut off, not rounded, and values outside 0 to 255 are clamped. 1e400 is beyond the
// range of a double and still ends at 255, but a trailing unit makes the whole channel invalid.
TEST(ParseColorChannel, LimitsAndCuts) {
  EXPECT_EQ(parse_color_channel(" 12.99 "), 12);
  EXPECT_EQ(parse_color_channel("-1"), 0);
  EXPECT_EQ(parse_color_channel("256"), 255);
  EXPECT_EQ(parse_color_channel("100%"), 254);
  EXPECT_EQ(parse_color_channel("1e400"), 255);
  EXPECT_EQ(parse_color_channel("12px"), std::nullopt);
  EXPECT_EQ(parse_color_channel(""), std::nullopt);
}

TEST(Luminance, WcagValues) {
  EXPECT_DOUBLE_EQ(relative_luminance(kWhite), 1.0);
  EXPECT_DOUBLE_EQ(relative_luminance(kBlack), 0.0);
  EXPECT_NEAR(relative_luminance(kReferenceText), kReferenceLuminance, 1e-15);
  // The ratio is (lighter + 0.05) / (darker + 0.05), so white on top gives 1.05, and black against
  // white gives 1.05 / 0.05 = 21.
  EXPECT_DOUBLE_EQ(contrast_ratio(kWhiteLuminance, kReferenceLuminance), 1.05 / (kReferenceLuminance + 0.05));
  EXPECT_NEAR(contrast_ratio(kReferenceLuminance, kWhiteLuminance), 14.68, 0.01) << "order does not matter";
  EXPECT_DOUBLE_EQ(contrast_ratio(0.0, 1.0), 21.0);
  // These neighbouring greys straddle the 4.5 limit against white, at about 4.48 and 4.54, so a
  // small error in the luminance formula shows.
  EXPECT_LT(contrast_ratio(relative_luminance(*parse_css_color("#777777")), 1.0), 4.5);
  EXPECT_GT(contrast_ratio(relative_luminance(*parse_css_color("#767676")), 1.0), 4.5);
}

// A value that does not parse as a colour is kept: removal needs a colour that is known to be
// dark.
TEST(CheckBgcolor, DarkColoursGo) {
  const std::pair<const char*, BgcolorVerdict> cases[] = {
      {"#000000", BgcolorVerdict::remove}, {"navy", BgcolorVerdict::remove},
      {"#333", BgcolorVerdict::remove},    {"#ffffff", BgcolorVerdict::keep},
      {"yellow", BgcolorVerdict::keep},    {"notacolour", BgcolorVerdict::keep},
      {"", BgcolorVerdict::keep},
  };
  for (const auto& [value, verdict] : cases) EXPECT_EQ(check_bgcolor(value), verdict) << value;
}

}  // namespace
}  // namespace tovra
