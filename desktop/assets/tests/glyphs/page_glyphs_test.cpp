// Every character the front end can show has an installed font that holds
// it: an icon or symbol no font holds is drawn as an empty box. The fonts are
// those scripts/install-deps.sh installs and the .deb depends on.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>

#include "../dist_files.hpp"
#include "common/utf8.hpp"
#include "shown_characters.hpp"

namespace tovra::desktop::testing {
namespace {

// Whether any font fontconfig knows holds the character; with `plain_only`,
// any font without colour glyphs.
bool some_font_holds(char32_t c, bool plain_only = false) {
  std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> wanted(FcCharSetCreate(), FcCharSetDestroy);
  FcCharSetAddChar(wanted.get(), c);
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
  if (plain_only) FcPatternAddBool(pattern.get(), FC_COLOR, FcFalse);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> fields(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                      FcObjectSetDestroy);
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(nullptr, pattern.get(), fields.get()),
                                                                 FcFontSetDestroy);
  return fonts && fonts->nfont > 0;
}

std::string describe(char32_t c) {
  char number[16];
  std::snprintf(number, sizeof number, "U+%04X ", static_cast<unsigned>(c));
  std::string text = number;
  append_utf8(text, c);
  return text;
}

TEST(PageGlyphs, ShownCharactersAreTheVisibleOnesWrittenOrEscaped) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::set<char32_t> shown;
  };
  const Case cases[] = {
      {"plain.js", "const a = 'b'; // nothing but ASCII", {}},
      {"index.html", "<button>🗄</button><span>⚠︎</span>", {0x1F5C4, 0x26A0}},  // the selector draws nothing
      {"theme.js", "icon.textContent = dark ? '☀️' : '🌙';", {0x2600, 0x1F319}},
      {"app.js", "star = '\\u2605' + '\\u{1F4E7}' + '\\xA0' + '\\u0000' + '\\u200D';", {0x2605, 0x1F4E7, 0xA0}},
      {"app.js", "const word = /\\bfoo\\d/;", {}},  // a script's \b is no stylesheet escape
      {"styles.css", ".x::before { content: \"\\1F4E7\"; } .y::after { content: '\\2713 '; }", {0x1F4E7, 0x2713}},
      {"about.html", "<style>.s::before { content: '\\2709'; }</style>", {0x2709}},
      {"index.html", "<p>&#x2709; &#9733; &amp; &nbsp;</p>", {0x2709, 0x2605}},
      {"names.js", "// 日本語 in a comment counts too", {0x65E5, 0x672C, 0x8A9E}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown_characters(c.text, page_file_kind(c.name)), c.shown) << c.name << ": " << c.text;
  }
}

TEST(PageGlyphs, TextStyleCharactersAreThoseFollowedByTheTextSelector) {
  EXPECT_EQ(text_style_characters("<b>\u26A0\uFE0E</b> <i>\u2709</i>"), std::set<char32_t>{0x26A0});
  EXPECT_EQ(text_style_characters("\u26D3\uFE0E\uFE0E x\uFE0E \u2709\uFE0F"), std::set<char32_t>{0x26D3});
  EXPECT_EQ(text_style_characters("no selector at all"), std::set<char32_t>{});
}

// The check itself tells a missing glyph: a private-use character of the
// last plane is in no font.
TEST(PageGlyphs, FontLookupTellsAHeldCharacterFromAMissingOne) {
  EXPECT_TRUE(some_font_holds(U'A'));
  EXPECT_FALSE(some_font_holds(0x10FFFD));
  EXPECT_TRUE(some_font_holds(U'A', /*plain_only=*/true));
}

TEST(PageGlyphs, AnInstalledFontHoldsEveryCharacterThePagesShow) {
  ASSERT_TRUE(FcInit());
  std::map<char32_t, std::set<std::string>> used_in;
  for (const auto& [path, bytes] : dist_files()) {
    for (char32_t c : shown_characters(bytes, page_file_kind(path))) used_in[c].insert(path);
  }
  ASSERT_FALSE(used_in.empty());
  for (const auto& [c, files] : used_in) {
    if (some_font_holds(c)) continue;
    std::string where;
    for (const std::string& file : files) where += (where.empty() ? "" : ", ") + file;
    ADD_FAILURE() << describe(c) << " (in " << where << ") is in no installed font: it shows as an empty box";
  }
}

// A character asked for in its text form (followed by U+FE0E) needs a font
// without colour glyphs: "⛓︎" held by a colour emoji font alone drew an empty box.
TEST(PageGlyphs, APlainFontHoldsEveryCharacterAskedForInTextForm) {
  ASSERT_TRUE(FcInit());
  for (const auto& [path, bytes] : dist_files()) {
    for (char32_t c : text_style_characters(bytes)) {
      EXPECT_TRUE(some_font_holds(c, /*plain_only=*/true))
          << describe(c) << " (in " << path << ") is asked for in text form, which no installed plain font holds";
    }
  }
}

}  // namespace
}  // namespace tovra::desktop::testing
