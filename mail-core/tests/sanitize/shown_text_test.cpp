// Short texts from mail (subjects, names, attributes) keep the character
// bounds of bodies and a length a line or tooltip can hold.

#include <gtest/gtest.h>

#include <string>

#include "common/utf8.hpp"
#include "sanitize/sanitize_html.hpp"
#include "sanitize/shown_characters.hpp"
#include "sanitize/shown_text.hpp"

namespace tovra {
namespace {

std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

const std::string kAcute = "\u0301";
const std::string kEllipsis = "\u2026";

TEST(ShownText, BoundsClustersAndLength) {
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"short text as it is", "Quarterly report", "Quarterly report"},
      {"exactly the limit", repeated("x", kMaxShownTextCharacters), repeated("x", kMaxShownTextCharacters)},
      {"one past the limit", repeated("x", kMaxShownTextCharacters + 1), repeated("x", kMaxShownTextCharacters) + kEllipsis},
      {"a name of 60,000 letters", repeated("n", 60000), repeated("n", kMaxShownTextCharacters) + kEllipsis},
      {"never inside a sequence", repeated("\u0416", 5000), repeated("\u0416", kMaxShownTextCharacters) + kEllipsis},
      {"never inside a cluster", repeated("x", kMaxShownTextCharacters - 2) + "e" + repeated(kAcute, 5),
       repeated("x", kMaxShownTextCharacters - 2) + kEllipsis},
      {"no blank before the ellipsis", repeated("x", kMaxShownTextCharacters - 1) + " y", repeated("x", kMaxShownTextCharacters - 1) + kEllipsis},
      {"one letter and 100,000 marks", "a" + repeated(kAcute, 100000), "a" + repeated(kAcute, kMaxJoinedCharacters)},
      {"bidirectional controls in a row", "x" + repeated("\u202E", 20000) + "y", "x" + repeated("\u202E", kMaxBidiControlRun) + "y"},
      {"bytes that are not UTF-8 kept", "caf\xE9", "caf\xE9"},
  };
  for (const auto& c : cases) {
    const std::string shown = bound_shown_text(c.text);
    EXPECT_EQ(shown, c.shown) << c.name;
  }
}

// Short texts are often told whole without the Unicode tables; at the edge
// of the joined bound that answer is the tables' own.
TEST(ShownText, ShortTextsNearTheJoinedBoundAsTheTablesSay) {
  for (const std::string joiner : {kAcute, std::string("\u200D"), std::string("\u1161")}) {
    for (std::size_t n = kMaxJoinedCharacters - 3; n <= kMaxJoinedCharacters + 2; ++n) {
      for (const std::string after : {"", "b", "\u1100"}) {
        const std::string text = "a" + repeated(joiner, n) + after;
        EXPECT_EQ(bound_shown_text(text), bound_clusters(text)) << n << " joined, then '" << after << "'";
      }
    }
  }
  EXPECT_EQ(bound_shown_text("a" + repeated("\u200D", kMaxJoinedCharacters) + "b"),
            "a" + repeated("\u200D", kMaxJoinedCharacters));
  // Bytes that are no character, and bidirectional controls, among a few
  // marks: read as the tables' reader reads them.
  for (const std::string odd : {"\xC3", "\xE2\x80", "\xED\xA0\x80", "\xE0\x80\x80", "\xF0\x9F\x98",
                                "\xC0\xAF", "\u202E", "\u2067", "\u061C"}) {
    for (std::size_t marks : {std::size_t{0}, kMaxJoinedCharacters - 2}) {
      const std::string text = "x" + repeated(kAcute, marks) + odd + repeated(kAcute, marks) + "y" + odd;
      EXPECT_EQ(bound_shown_text(text), bound_clusters(text)) << marks << " marks around a bad byte";
    }
  }
}

// An address keeps the bounds of a name; one that loses characters to them
// ends in an ellipsis, which no address does, so it is never sent to.
TEST(ShownText, AddressesAreBoundedAndACutOneIsMarked) {
  const std::string marks30 = repeated(kAcute, kMaxJoinedCharacters);
  const struct {
    const char* name;
    std::string address;
    std::string shown;
    bool cut;
  } cases[] = {
      {"an ordinary address", "ann@example.test", "ann@example.test", false},
      {"a few marks kept", "o" + repeated(kAcute, 3) + "@x.test", "o" + repeated(kAcute, 3) + "@x.test", false},
      {"a letter and 100,000 marks", "o" + repeated(kAcute, 100000) + "@x.invalid", "o" + marks30 + "@x.invalid" + kEllipsis,
       true},
      {"100,000 letters", repeated("a", 100000) + "@x.invalid", repeated("a", kMaxShownTextCharacters) + kEllipsis, true},
  };
  for (const auto& c : cases) {
    const std::string shown = bound_shown_address(c.address);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(is_cut_address(shown), c.cut) << c.name;
  }
}

// GTK draws a title as a tooltip in the program's own process, where a
// cluster of 100,000 marks ended the program in HarfBuzz.
TEST(ShownText, AttributesShownAsTextStayWithinTheBounds) {
  const std::string marks30 = repeated(kAcute, kMaxJoinedCharacters);
  const struct {
    const char* name;
    std::string html;
    std::string sanitized;
  } cases[] = {
      {"a title of 100,000 marks", "<span title=\"a" + repeated(kAcute, 100000) + "\">x</span>",
       "<span title=\"a" + marks30 + "\">x</span>"},
      {"a long title", "<p title=\"" + repeated("t", 5000) + "\">x</p>",
       "<p title=\"" + repeated("t", kMaxShownTextCharacters) + kEllipsis + "\">x</p>"},
      {"an alt text of marks", "<img alt=\"a" + repeated(kAcute, 40) + "\">", "<img alt=\"a" + marks30 + "\">"},
      {"a title of bidirectional controls", "<b title=\"" + repeated("\u2067", 100) + "\">x</b>",
       "<b title=\"" + repeated("\u2067", kMaxBidiControlRun) + "\">x</b>"},
      {"an ordinary title", "<span title=\"Caf\u00E9 &amp; bar\">x</span>", "<span title=\"Caf\u00E9 &amp; bar\">x</span>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_html(c.html, RenderOptions{}).html, c.sanitized) << c.name;
  }
}

}  // namespace
}  // namespace tovra
