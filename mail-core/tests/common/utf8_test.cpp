// Decoding never stalls or reads past the end, and every ill-formed sequence
// comes out as U+FFFD, so text from a message can always be measured, cut and
// stored as valid UTF-8.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf8.hpp"

namespace tovra {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<char32_t> code_points;
};

TEST(Utf8, DecodesWellFormedTextAndReplacesEveryBrokenSequence) {
  const std::vector<DecodeCase> cases = {
      {"ascii", "Hi!", {U'H', U'i', U'!'}},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE9, 0x20AC, 0x1F600}},
      {"stray continuation byte", "a\x80z", {U'a', 0xFFFD, U'z'}},
      {"sequence cut by the end", "a\xE2\x82", {U'a', 0xFFFD, 0xFFFD}},
      {"lead byte without continuation", "\xE2x", {0xFFFD, U'x'}},
      {"overlong two-byte lead", "\xC0\xAF", {0xFFFD, 0xFFFD}},
      {"overlong three-byte form", "\xE0\x80\xAF", {0xFFFD}},
      {"encoded surrogate", "\xED\xA0\x80", {0xFFFD}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD}},
      {"byte that never starts a sequence", "\xF8!", {0xFFFD, U'!'}},
  };
  for (const DecodeCase& test : cases) {
    std::vector<char32_t> decoded;
    for (std::size_t pos = 0; pos < test.bytes.size();) decoded.push_back(next_code_point(test.bytes, pos));
    EXPECT_EQ(decoded, test.code_points) << test.name;

    // The repaired text is valid and decodes to the same code points.
    const std::string repaired = to_valid_utf8(test.bytes);
    EXPECT_TRUE(check_utf8(repaired)) << test.name;
    std::vector<char32_t> again;
    for (std::size_t pos = 0; pos < repaired.size();) again.push_back(next_code_point(repaired, pos));
    EXPECT_EQ(again, test.code_points) << test.name;
    // Well-formed input comes back byte for byte.
    if (check_utf8(test.bytes)) {
      EXPECT_EQ(repaired, test.bytes) << test.name;
    }
  }
  EXPECT_EQ(to_valid_utf8("keep \xEF\xBF\xBD as it is"), "keep \xEF\xBF\xBD as it is");
}

// The three named rules differ only in how many U+FFFD a broken sequence
// becomes; well-formed text reads the same under each.
TEST(Utf8, RepairRulesCountReplacementsTheirOwnWay) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string each_byte, maximal_subpart, whole_sequence;
  };
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"well-formed", "a\xC3\xA9\xF0\x9F\x98\x80", "a\xC3\xA9\xF0\x9F\x98\x80", "a\xC3\xA9\xF0\x9F\x98\x80",
       "a\xC3\xA9\xF0\x9F\x98\x80"},
      {"cut four-byte sequence", "\xF0\x9F\x98z", r + r + r + "z", r + "z", r + r + r + "z"},
      {"encoded surrogate", "\xED\xA0\x80", r + r + r, r + r + r, r},
      {"overlong three-byte form", "\xE0\x80\xAF", r + r + r, r + r + r, r},
      {"stray continuation bytes", "\x80\xBF", r + r, r + r, r + r},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.bytes, Utf8Repair::each_byte), c.each_byte) << c.name;
    EXPECT_EQ(to_valid_utf8(c.bytes, Utf8Repair::maximal_subpart), c.maximal_subpart) << c.name;
    EXPECT_EQ(to_valid_utf8(c.bytes, Utf8Repair::whole_sequence), c.whole_sequence) << c.name;
  }
}

TEST(Utf8, CheckNamesTheBadSequence) {
  EXPECT_TRUE(check_utf8("a\xC3\xA9"));
  EXPECT_EQ(check_utf8("ab\xFF").error(), "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(check_utf8("\xE2\x28\xA1").error(), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(check_utf8("\xE2\x82\x28").error(), "invalid utf-8 sequence of 2 bytes from index 0");
  EXPECT_EQ(check_utf8("x\xF0\x9F\x98").error(), "incomplete utf-8 byte sequence from index 1");
}

TEST(Utf8, WhiteSpaceAndLettersOfEveryScript) {
  for (char32_t blank : {U' ', U'\t', U'\n', char32_t{0xA0}, char32_t{0x2009}, char32_t{0x3000}}) {
    EXPECT_TRUE(is_unicode_white_space(blank)) << static_cast<unsigned>(blank);
  }
  for (char32_t other : {U'a', U'_', char32_t{0x200B}, char32_t{0xFEFF}}) {
    EXPECT_FALSE(is_unicode_white_space(other)) << static_cast<unsigned>(other);
  }
  // Letters and digits of any script count; separators, dots and symbols that
  // a file system or a sentence treats specially do not.
  for (char32_t kept : {U'a', U'Z', U'7', char32_t{0xE9}, char32_t{0x0663}, char32_t{0xBD}, char32_t{0x65E5}}) {
    EXPECT_TRUE(is_letter_or_digit(kept)) << static_cast<unsigned>(kept);
  }
  for (char32_t dropped : {U'-', U'/', U'\\', U'.', U' ', char32_t{0x3000}, char32_t{0x1F600}, char32_t{0xFFFD}}) {
    EXPECT_FALSE(is_letter_or_digit(dropped)) << static_cast<unsigned>(dropped);
  }
}

TEST(DisplayWidth, TerminalColumnsOfEachKindOfCharacter) {
  const std::pair<char32_t, int> cases[] = {
      {U'a', 1},           {U' ', 1},          {0x1B, 1},  // printed as a visible mark
      {0xE9, 1},           {0x0416, 1},        {0x3042, 2},  // あ
      {0x7530, 2},         {0xAC00, 2},        {0xFF21, 2},  // 田, 가, fullwidth A
      {0x3000, 2},         {0x1F600, 2},       {0xFF61, 1},  // ideographic space, 😀, halfwidth ｡
      {0x0301, 0},         {0x20DD, 0},        {0x200B, 0},  // combining acute, enclosing circle, zero width space
      {0x200D, 0},         {0x1160, 0},        {0xAD, 1},    // joiner, Hangul filler, soft hyphen
      {0x2026, 1},         {0x25CF, 1},                      // …, ● (ambiguous: narrow)
  };
  for (const auto& [c, columns] : cases) EXPECT_EQ(display_columns(c), columns) << std::hex << static_cast<unsigned>(c);
}

TEST(DisplayWidth, TextWidthAndTheStartThatFits) {
  EXPECT_EQ(display_width("田中 太郎"), 9u);
  EXPECT_EQ(display_width("e\u0301"), 1u);
  EXPECT_EQ(display_width("a\xFF" "b"), 3u) << "a stray byte is one column";
  struct Case {
    const char* text;
    std::size_t columns;
    const char* start;
  };
  const Case cases[] = {
      {"田中太郎", 4, "田中"},
      {"田中太郎", 3, "田"},  // not half of 中
      {"田中太郎", 0, ""},
      {"e\u0301e\u0301", 1, "e\u0301"},
      {"ab", 5, "ab"},
      {"\xE7\x94\xB0\xFF", 3, "\xE7\x94\xB0\xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_prefix(c.text, c.columns), c.start) << c.text << " " << c.columns;
}

}  // namespace
}  // namespace tovra
