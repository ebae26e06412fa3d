// Trimming, splitting and cutting by characters: every Unicode blank counts,
// and a cut never splits a character or stalls on a broken byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.hpp"

namespace tovra {
namespace {

TEST(Text, TrimAndSplitTreatEveryUnicodeBlankAlike) {
  // En space, no-break space, ideographic space, line separator, tab.
  const std::string padded = "\xE2\x80\x82\xC2\xA0 Ann  Lee\xE3\x80\x80\xE2\x80\xA8\t";
  EXPECT_EQ(trim(padded), "Ann  Lee");
  EXPECT_EQ(trim_start(padded), "Ann  Lee\xE3\x80\x80\xE2\x80\xA8\t");
  EXPECT_EQ(trim_end(padded), "\xE2\x80\x82\xC2\xA0 Ann  Lee");
  EXPECT_EQ(split_whitespace(padded), (std::vector<std::string_view>{"Ann", "Lee"}));
  EXPECT_TRUE(is_blank("\xE2\x80\x83\r\n"));
  EXPECT_FALSE(is_blank("\xE2\x80\x8B"));  // a zero-width space is no blank
  // A broken byte at the end is kept, not read past.
  EXPECT_EQ(trim("x \xE3\x80"), "x \xE3\x80");
  EXPECT_EQ(split_lines("one\r\ntwo\n\nthree\n"), (std::vector<std::string_view>{"one", "two", "", "three"}));
}

TEST(Text, CharactersAreCountedAndCutWhole) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
  EXPECT_EQ(utf8_length(text), 4u);
  EXPECT_EQ(utf8_prefix(text, 2), "a\xC3\xA9");
  EXPECT_EQ(utf8_prefix(text, 3), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_prefix(text, 9), text);
  EXPECT_EQ(utf8_prefix(text, 0), "");
  // Stray and broken bytes count as one character each.
  EXPECT_EQ(utf8_length("\x80\x80x\xE2\x82"), 5u);
  EXPECT_EQ(utf8_prefix("\x80\xE2\x82z", 2), "\x80\xE2");
}

TEST(Text, ControlCharactersAreFoundAndWrittenVisibly) {
  EXPECT_TRUE(has_control_character("a\r\nb"));
  EXPECT_TRUE(has_control_character(std::string("a\0b", 3)));
  EXPECT_TRUE(has_control_character("\x7F"));
  EXPECT_FALSE(has_control_character("Ann Lee \xC3\xA9"));
  EXPECT_EQ(printable("a\r\nb\x01"), "a\\r\\nb\\x01");
  EXPECT_EQ(printable("tab\there\x7F"), "tab\\there\\x7F");
}

}  // namespace
}  // namespace tovra
