/*
 * Feeds style attribute texts to rewrite_style and compares what comes back, where an empty result
 * means that no declaration survived. The tables of StyleCase rows run through check, which also
 * rewrites the result a second time and expects it unchanged. The later tests build their styles
 * as strings and can pass a StyleContext, which tells what the surroundings allow and can carry a
 * shadow budget shared between calls. parse_style_declaration, which splits a single declaration,
 * is tested by itself.
 */
#include "sanitize/readable_style.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/base64.hpp"
#include "support/image_bytes.hpp"

namespace tovra {
namespace {

// The two flags stand in the order rewrite_style takes them, and their defaults block remote
// images and force readable colours. A row naming one flag therefore sets load_remote_images, and
// turning readable colours off takes both, as in false, false.
struct StyleCase {
  const char* name;
  const char* style;
  const char* expected;  // nullptr: the attribute is removed
  bool load_remote_images = false;
  bool force_readable_colors = true;
};

// Runs one row: a null expectation asks for an empty result, any other for exactly that text.
// ASSERT_TRUE leaves only this function, so the rows after a failed one still run.
void check(const StyleCase& c) {
  const auto rewritten = rewrite_style(c.style, c.load_remote_images, c.force_readable_colors);
  if (c.expected == nullptr) {
    EXPECT_FALSE(rewritten.has_value()) << c.name << ": " << rewritten.value_or("");
  } else {
    ASSERT_TRUE(rewritten.has_value()) << c.name;
    EXPECT_EQ(*rewritten, c.expected) << c.name;
  }
  // What is written is judged again as it stands, so it must read back as itself.
  if (rewritten) {
    // Both sides are optionals, so a second pass that drops everything fails here too. The flags
    // have to be those of the first pass, since other flags could rightly give another text.
    EXPECT_EQ(rewrite_style(*rewritten, c.load_remote_images, c.force_readable_colors), rewritten) << c.name;
  }
}

// The name is trimmed and lower-cased; the value is trimmed and loses each trailing !important,
// spaced or not. A piece without a colon, or with nothing left on either side of it, gives no
// declaration, and a value of !important alone counts as nothing left.
TEST(ParseStyleDeclaration, Table) {
  const auto d = parse_style_declaration("  Font-Size :  12px !important!important ");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->property, "font-size");
  EXPECT_EQ(d->value, "12px");
  EXPECT_FALSE(parse_style_declaration("no colon"));
  EXPECT_FALSE(parse_style_declaration(": red"));
  EXPECT_FALSE(parse_style_declaration("color:"));
  EXPECT_FALSE(parse_style_declaration("color: !important"));
  const auto spaced = parse_style_declaration("color: red !important !important");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->value, "red") << "each spaced !important goes, so a rewrite reads back as itself";
  const auto url = parse_style_declaration("background: url(http://x/a.png)");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->value, "url(http://x/a.png)") << "only the first colon splits";
}

// A text colour is judged against the background in the same style, or against white when there is
// none. On its own an unreadable colour is dropped: #777777 is too light, #767676 just passes.
// With a background it is replaced, by #f8fafc on a dark one and #1f2937 on a light one. A dark
// background without a text colour gains #f8fafc, a light one gains nothing. Kept text colours are
// written as six hex digits, so #fff becomes #ffffff, while the background stays as it was
// spelled.
TEST(RewriteStyle, ReadableColours) {
  // With two text colours the last one is written in the place of both. In the background
  // shorthand, rgb(0, 0, 0) with blanks is not read as a colour and earns no light text, but
  // rgb(0,0,0) does. Turning readable colours off leaves the spelling of a colour alone, yet
  // opacity still goes.
  const StyleCase cases[] = {
      {"grey too light on white", "color: #777777", nullptr},
      {"grey just dark enough", "color: #767676", "color:#767676"},
      {"dark text on black", "background-color: #000; color: #111", "background-color:#000;color:#f8fafc"},
      {"light text on white", "background-color: white; color: #eee", "background-color:white;color:#1f2937"},
      {"readable pair kept", "background: #000; color: #fff", "background:#000;color:#ffffff"},
      {"dark background gets a colour", "background: #333", "background:#333;color:#f8fafc"},
      {"light background alone", "background-color: white", "background-color:white"},
      {"mid grey background gets light text", "background-color: #777", "background-color:#777;color:#f8fafc"},
      {"last colour read wins", "color: red !important; COLOR: Blue", "color:#0000ff;color:#0000ff"},
      {"unparsable colour dropped", "color: currentColor; font-size: 12px", "font-size:12px"},
      {"later background wins", "background: #fff; background-color: #000; color: #000",
       "background:#fff;background-color:#000;color:#f8fafc"},
      {"rgb with blanks breaks apart in a shorthand", "background: rgb(0, 0, 0)", "background:rgb(0, 0, 0)"},
      {"rgb without blanks is black", "background: rgb(0,0,0)", "background:rgb(0,0,0);color:#f8fafc"},
      {"colours untouched when readable colours are off", "color: #fff; opacity: 0", "color:#fff", false, false},
      {"no colour added when off", "background: #000", "background:#000", false, false},
  };
  for (const auto& c : cases) check(c);
}

// Colours are read as the browser reads them: a comment is no part of a
// value, and a transparent background is no dark background.
TEST(RewriteStyle, ColoursReadAsTheBrowserReadsThem) {
  // The comment is skipped when the colour is judged but written out with the background; a text
  // colour is rewritten as hex and so loses its comment. A background of #0000 has an alpha of
  // zero and counts as no background, so the #fff beside it is judged against white and dropped.
  // With #000000ff the alpha is full and the text turns light.
  const StyleCase cases[] = {
      {"comment after a background colour", "background-color:#000/**/", "background-color:#000/**/;color:#f8fafc"},
      {"comment with text after it", "background-color: #000 /* x */", "background-color:#000 /* x */;color:#f8fafc"},
      {"comment before a shorthand colour", "background:/**/#000", "background:/**/#000;color:#f8fafc"},
      {"important before a comment", "background-color: #000 !important /**/",
       "background-color:#000 !important /**/;color:#f8fafc"},
      {"comment after a text colour", "color: #fff/**/; background: #000", "color:#ffffff;background:#000"},
      {"comment inside a string is text", "background: #000; font-family: \"/*\", serif",
       "background:#000;font-family:\"/*\", serif;color:#f8fafc"},
      {"transparent short form", "background-color: #0000; color: #fff", "background-color:#0000"},
      {"transparent long form", "background: #00000000", "background:#00000000"},
      {"opaque long form", "background-color: #000000ff", "background-color:#000000ff;color:#f8fafc"},
  };
  for (const auto& c : cases) check(c);
}

// Colours are judged on the declarations that are written: a background that
// is dropped or left out must neither earn the text a light colour nor make a
// kept dark background's text dark.
TEST(RewriteStyle, ColoursJudgeOnlyWhatIsKept) {
  // In background:#000}; color:#fff the stray brace drops the background, which would leave white
  // text on a white page, so the colour goes as well. A remote background that is allowed still
  // counts as dark although it is written under --remote-background. A string with a lone
  // parenthesis takes its declaration along, while one with balanced parentheses stays.
  const StyleCase cases[] = {
      {"background with a stray brace gains no light text", "background:#000}", nullptr},
      {"light text on a background with a stray brace", "background:#000}; color:#fff", nullptr},
      {"blocked remote background image takes its colour along", "background: url(http://evil.test/x.png) #000",
       nullptr},
      {"blocked remote background image and its light text",
       "background: url(http://evil.test/x.png) #000; color: #fff; font-size: 12px", "font-size:12px"},
      {"allowed remote background image keeps its colour, held", "background: url(https://ok.test/x.png) #000; color: #fff",
       "--remote-background:url(https://ok.test/x.png) #000;color:#ffffff", true},
      {"javascript background image never counts", "background: #000 url(javascript:alert(1)); color: #fff",
       nullptr, true},
      {"expression background never counts", "background: #000 expression(alert(1)); color: #eee", nullptr, true},
      {"unclosed string in a background", "background-color: #000 \"x; color: #fff", nullptr},
      {"trailing backslash in a background", "background-color: #000\\", nullptr},
      {"dropped later background does not hide a kept dark one", "background:#000; background-color:#fff}; color:#fff",
       "background:#000;color:#ffffff"},
      {"dropped later background does not darken the text of a kept dark one", "background:#000; background:#fff}",
       "background:#000;color:#f8fafc"},
      {"kept dark background still gets light text", "background:#000", "background:#000;color:#f8fafc"},
      {"a parenthesis in a string would swallow the colour written after it", "background:#000 \"(\"", nullptr},
      {"balanced parentheses in a string are kept", "font-family:\"A (B)\", serif", "font-family:\"A (B)\", serif"},
  };
  for (const auto& c : cases) check(c);
}

// A semicolon splits only outside parentheses, so a;b breaks in two and x(a;b) stays whole; a
// piece without a colon is dropped. A prefix such as -webkit- or -moz- does not shield a dropped
// property, but a name with two leading hyphens is a custom property, so --position: fixed stays.
// Names are lower-cased, values keep their case.
TEST(RewriteStyle, DroppedPropertiesAndSplitting) {
  const StyleCase cases[] = {
      {"position dropped, b has no colon", "position: fixed; top: 0; font-family: a;b", "top:0;font-family:a"},
      {"all sixteen dropped",
       "position:absolute;z-index:9;float:left;clip:rect(0 0 0 0);clip-path:none;transform:none;filter:none;"
       "mix-blend-mode:x;opacity:0;visibility:hidden;pointer-events:none;content:'x';"
       "-webkit-text-fill-color:red;text-shadow:none;animation:x;transition:x",
       nullptr},
      {"vendor prefixes are the same property", "-webkit-transform: scale(9); -moz-opacity: 0; -o-transition: x",
       nullptr},
      {"custom property is not a prefix", "--position: fixed", "--position:fixed"},
      {"semicolon inside parentheses", "font-family: x(a;b); color: #000", "font-family:x(a;b);color:#000000"},
      {"empty style", "", nullptr},
      {"only separators", " ; ;; ", nullptr},
      {"blanks removed around colon", "font-size :  12px ", "font-size:12px"},
      {"property lower-cased", "FONT-WEIGHT: Bold", "font-weight:Bold"},
  };
  for (const auto& c : cases) check(c);
}

// With remote images blocked, nothing in a style may fetch anything, however
// the fetch is spelled; and no spelling may smuggle in a property the browser
// reads differently from how it was judged.
TEST(RewriteStyle, HostileCss) {
  // Names and values are judged with their CSS escapes decoded: 72 is the hex code of r, so the
  // escaped spelling of url( is still found, and a blank after the hex digits belongs to the
  // escape. A decoded name holding a separator is dropped, since written out it would start
  // another declaration. Where a quote, escape or comment hides a parenthesis, or a string is left
  // open, the declaration goes because its end can be read in two ways. javascript: addresses and
  // expression( are refused even with remote images allowed.
  const StyleCase cases[] = {
      {"url in a non-background property", "list-style-image: url(http://evil.test/t.gif)", nullptr},
      {"url upper case", "background-image: URL(http://evil.test/t.gif)", nullptr},
      {"url with css escapes", "border-image: u\\72l(http://evil.test/t.gif)", nullptr},
      {"url with hex escape and blank", "cursor: \\75 rl(http://evil.test/t.gif), auto", nullptr},
      {"comment before url", "list-style: /* x */ url(http://evil.test/t.gif)", nullptr},
      {"quoted url", "background-image: url( 'http://evil.test/t.gif' )", nullptr},
      {"image-set with a bare string", "background-image: image-set(\"http://evil.test/t.gif\" 1x)", nullptr},
      {"prefixed image-set", "background-image: -webkit-image-set(\"http://evil.test/t.gif\" 1x)", nullptr},
      {"mask image", "-webkit-mask-image: url(http://evil.test/t.gif)", nullptr},
      {"data url blocked too", "list-style-image: url(data:image/png;base64,AAAA)", nullptr},
      {"url held when remote images are allowed", "list-style-image: url(https://ok.test/a.png)",
       "--remote-list-style-image:url(https://ok.test/a.png)", true},
      {"javascript url never", "background-image: url(javascript:alert(1))", nullptr, true},
      {"escaped javascript url never", "background-image: url(java\\73 cript:alert(1))", nullptr, true},
      {"expression", "width: expression(alert(1))", nullptr, true},
      {"escaped expression", "width: exp\\72 ession(alert(1))", nullptr, true},
      {"escaped property name", "posit\\69 on: fixed; top: 0", "top:0"},
      // The name is written decoded: escaped separators in it must not come
      // out as a remote background or a fixed position.
      {"escaped colon and semicolon in a property name",
       "background\\3a url\\28 https\\3a \\2f \\2f e\\2e test\\29 \\3b x: 1; top: 0", "top:0"},
      {"escaped declaration in a property name", "x\\3b position\\3a fixed\\3b y: 1", nullptr, true},
      {"escaped control character in a property name", "posit\\16 on: fixed; top: 0", "top:0"},
      {"comment in property name", "/**/position: fixed; top: 0", "top:0"},
      {"comment after property name", "position/**/: fixed", nullptr},
      {"two words are no property", "font size: 12px", nullptr},
      {"quoted semicolon cannot end the declaration early", "font-family: \"a(\" ; position: fixed", nullptr},
      {"escaped parenthesis cannot hide a semicolon", "font-family: a\\( ; position: fixed", nullptr},
      {"comment cannot hide a semicolon", "font-family: /*(*/ ; position: fixed", nullptr},
      {"unclosed string is not written", "font-family: \"a;b\"", nullptr},
      {"parenthesis in a comment before the name cannot keep a quoted semicolon whole",
       "top: 0; /*(*/font-family: \"a;b\"", "top:0"},
      {"string closing in a later piece", "a:\"x; b:(\";position:fixed", nullptr},
      {"bad url swallowing a semicolon", "background-image: url(a\"b;position:fixed)", nullptr, true},
      {"url then stray quote", "x: url(a\"b)\"c); top: 0", "top:0", true},
      {"trailing backslash", "font-family: a\\", nullptr},
      {"stray closing bracket", "width: 1px}", nullptr},
      {"balanced quoted family kept", "font-family: 'Segoe UI', \"Helvetica Neue\", Arial",
       "font-family:'Segoe UI', \"Helvetica Neue\", Arial"},
      {"escaped CJK family kept", "font-family: \"\\5FAE\\8F6F\\96C5\\9ED1\"",
       "font-family:\"\\5FAE\\8F6F\\96C5\\9ED1\""},
      {"escaped colour property still judged", "colo\\72: #777777", nullptr},
  };
  for (const auto& c : cases) check(c);
}

}  // namespace
}  // namespace tovra

namespace tovra {
namespace {

// Layout a page takes minutes or gigabytes for: what is dropped and what is
// kept within bounds, in and out of context.
TEST(RewriteStyle, CostlyLayoutIsDroppedOrBounded) {
  // 600 x 400 is 240,000 pixels, while 20000 x 20000 is 400,000,000, far more than one image may
  // declare. The SVG is refused for its type, however small it is.
  const std::string png = "data:image/png;base64," + base64_encode(test_images::png(600, 400));
  const std::string huge = "data:image/png;base64," + base64_encode(test_images::png(20000, 20000));
  const std::string svg = "data:image/svg+xml;base64," + base64_encode("<svg/>");
  // Each context withdraws one permission and leaves the other fields at their defaults, so a row
  // shows the effect of that permission alone: without columns the count goes and column-gap
  // stays, without bidi both direction and unicode-bidi go.
  const StyleContext inside_columns{.columns_allowed = false};
  const StyleContext past_bidi{.bidi_allowed = false};
  // A count above kMaxColumnCount is lowered to it, while a width alone is dropped because it lets
  // the number of columns grow with the space. From columns:200px 2 only the count is kept. Font
  // lists end after eight names, and a comma inside quotes does not separate them. A font list
  // behind var() or a count behind calc() cannot be counted here, so it goes.
  const struct {
    const char* name;
    std::string style;
    std::optional<std::string> expected;
    StyleContext context = {};
  } cases[] = {
      {"grid placement, tracks and spans", "grid-row:span 1000000;grid-column:1/-1;grid-area:a;grid-template:1px/1px;"
                                          "grid-auto-rows:1px;-ms-grid-columns:1px;grid:auto-flow/1px;display:grid",
       "display:grid"},
      {"reflections and mask-box images",
       "-webkit-box-reflect:below;-webkit-mask-box-image:url(x.png) 10;-webkit-mask-box-image-source:none;"
       "mask-border:url(x.png) 30;mask:none;-webkit-mask-image:linear-gradient(red,blue);color:#000",
       "color:#000000"},
      {"a column count past the bound", "column-count:1000000", "column-count:" + std::to_string(kMaxColumnCount)},
      {"a small column count", "-webkit-column-count: 3 !important", "column-count:3"},
      {"a count in the shorthand", "columns:200px 2", "column-count:2"},
      {"a width asks for as many as fit", "column-width:1px;columns:1px auto", std::nullopt},
      {"a count that is no number", "column-count:calc(1000000)", std::nullopt},
      {"columns inside columns", "column-count:2;column-gap:1em", "column-gap:1em", inside_columns},
      {"a long font list", "font-family:a,\"b,c\",d,e,f,g,h,i,j,k", "font-family:a,\"b,c\",d,e,f,g,h,i"},
      {"a long list in the shorthand", "font:12px/1 a,b,c,d,e,f,g,h,i", "font:12px/1 a,b,c,d,e,f,g,h"},
      {"a font list from elsewhere", "font-family:var(--fonts);--fonts:a", "--fonts:a"},
      {"direction within the bounds", "direction:rtl;unicode-bidi:embed", "direction:rtl;unicode-bidi:embed"},
      {"direction past them", "direction:rtl;unicode-bidi:bidi-override;color:#000", "color:#000000", past_bidi},
  };
  // check has no place for a context, so this loop repeats its two steps: compare, then rewrite
  // the result under the same context and expect no change.
  for (const auto& c : cases) {
    const auto rewritten = rewrite_style(c.style, false, true, c.context);
    EXPECT_EQ(rewritten, c.expected) << c.name;
    if (rewritten) EXPECT_EQ(rewrite_style(*rewritten, false, true, c.context), rewritten) << c.name;
  }
  // With remote images allowed, a background of the message's own bytes must
  // still be an image the page is given.
  const struct {
    const char* name;
    std::string style;
    std::optional<std::string> expected;
  } backgrounds[] = {
      {"a PNG", "background:url(" + png + ")", "background:url(" + png + ")"},
      {"a PNG declaring 20,000 x 20,000 pixels", "background-image:url('" + huge + "')", std::nullopt},
      {"an SVG", "background-image:url(" + svg + ");color:#000", "color:#000000"},
      {"an SVG in an image set", "background-image:image-set(\"" + svg + "\" 1x)", std::nullopt},
      {"an SVG list marker", "list-style-image:url(" + svg + ")", std::nullopt},
      {"a remote image, held", "background:url(https://a.test/x.svg)", "--remote-background:url(https://a.test/x.svg)"},
  };
  // Remote images are allowed here because a blocked style loses its url() values, data: addresses
  // included. Only then does the outcome depend on what the image itself declares.
  for (const auto& c : backgrounds) EXPECT_EQ(rewrite_style(c.style, true, true), c.expected) << c.name;
}

// What the page's painters draw layer by layer: shadows are cut to their
// first layers and kept only within a length, filters go.
TEST(RewriteStyle, ShadowsAndFiltersPaintWithinBounds) {
  std::string many_layers = "box-shadow:0 0 1px red";
  for (int i = 0; i < 10000; ++i) many_layers += ",0 0 1px red";
  // The list is cut to four layers first and the lengths are judged afterwards: a huge length in
  // the fifth layer goes with the cut, while one in the second drops the whole declaration.
  // Lengths in px, pt and em can be measured, and 101px is past the bound. Window units, calc(),
  // var() and bare numbers other than 0 are dropped, as is a calc() inside a colour.
  const struct {
    const char* name;
    std::string style;
    std::optional<std::string> expected;
  } cases[] = {
      {"a newsletter card", "box-shadow:0 2px 4px rgba(0, 0, 0, .2)", "box-shadow:0 2px 4px rgba(0, 0, 0, .2)"},
      {"three layers of a design system", "box-shadow:0 11px 15px -7px #0003,0 24px 38px 3px #00000024,0 9px 46px 8px #0000001f",
       "box-shadow:0 11px 15px -7px #0003,0 24px 38px 3px #00000024,0 9px 46px 8px #0000001f"},
      {"an inset border in em and pt", "-webkit-box-shadow:inset 0 0 0 .1em hsl(0 0% 50%), 1pt 1pt 2pt black",
       "-webkit-box-shadow:inset 0 0 0 .1em hsl(0 0% 50%), 1pt 1pt 2pt black"},
      {"none", "box-shadow:none", "box-shadow:none"},
      {"10,000 layers", many_layers, "box-shadow:0 0 1px red,0 0 1px red,0 0 1px red,0 0 1px red"},
      {"a 900px inset", "box-shadow:inset 0 0 0 900px red;color:#000", "color:#000000"},
      {"a blur past the bound", "box-shadow:0 0 101px red", std::nullopt},
      {"a spread in ems past it", "box-shadow:0 0 0 7em red", std::nullopt},
      {"a length past it in a later kept layer", "box-shadow:0 1px red,0 0 1e9px red", std::nullopt},
      {"a length past it in a dropped layer", "box-shadow:0 1px red,0 1px red,0 1px red,0 1px red,0 0 1e9px red",
       "box-shadow:0 1px red,0 1px red,0 1px red,0 1px red"},
      {"units of the window", "box-shadow:0 0 10vw red", std::nullopt},
      {"a computed length", "box-shadow:0 0 calc(1px * 1000) red", std::nullopt},
      {"a colour hiding a computed length", "box-shadow:0 0 1px rgb(calc(1) 0 0)", std::nullopt},
      {"a length from elsewhere", "box-shadow:0 0 var(--blur) red", std::nullopt},
      {"a length behind an escape", "box-shadow:0 0 1\30 0000px red", std::nullopt},
      {"a length behind a comment", "box-shadow:0 0 1/**/px red", std::nullopt},
      {"a bare number", "box-shadow:0 0 5 red", std::nullopt},
      {"filters", "filter:blur(50px);-webkit-filter:blur(2px);backdrop-filter:drop-shadow(0 0 9px red) saturate(3) blur(50px);"
                  "-webkit-backdrop-filter:blur(50px);text-shadow:0 0 900px red;color:#000",
       "color:#000000"},
  };
  for (const auto& c : cases) {
    const auto rewritten = rewrite_style(c.style, false, true);
    EXPECT_EQ(rewritten, c.expected) << c.name;
    if (rewritten) EXPECT_EQ(rewrite_style(*rewritten, false, true), rewritten) << c.name;
  }

  // One message's shadows share a budget of layers; once spent, the shadows
  // after it are dropped and the rest of each style kept.
  ShadowBudget budget;
  // The context holds the address of the budget, so all the calls below spend from one count, and
  // the budget has to outlive the context.
  const StyleContext context{.shadows = &budget};
  const std::string card = "box-shadow:0 1px 2px #000,0 2px 4px #000;color:#000";
  // Each card spends two layers, hence the halving: the loop ends with nothing left, which needs
  // an even kMaxMessageShadowLayers.
  for (std::size_t i = 0; i < kMaxMessageShadowLayers / 2; ++i) {
    // The result is not rewritten a second time here, since that call would spend two more layers.
    ASSERT_EQ(rewrite_style(card, false, true, context), "box-shadow:0 1px 2px #000,0 2px 4px #000;color:#000000") << i;
  }
  EXPECT_EQ(budget.left(), 0u);
  EXPECT_EQ(rewrite_style(card, false, true, context), "color:#000000");
  // The value none paints no layer, so it costs nothing and passes a spent budget.
  EXPECT_EQ(rewrite_style("box-shadow:none", false, true, context), "box-shadow:none");
}

}  // namespace
}  // namespace tovra
