// Percent-encoding both ways and hexadecimal digits: the two strictness levels
// side by side on the same inputs, so a change to one shows against the other.

#include <gtest/gtest.h>

#include <string>

#include "common/hex.hpp"
#include "common/percent.hpp"

namespace tovra {
namespace {

// Encoding works on bytes, not characters: a space becomes %20 rather than a plus, a literal plus
// becomes %2B, and the two bytes C3 BC become %C3%BC.
TEST(Percent, PercentEncodingKeepsOnlyTheUnreservedBytes) {
  EXPECT_EQ(percent_encode("Archive/2024 Q1"), "Archive%2F2024%20Q1");
  EXPECT_EQ(percent_encode("A-z.0_9~"), "A-z.0_9~");
  EXPECT_EQ(percent_encode("\xC3\xBC+%&="), "%C3%BC%2B%25%26%3D");
  // The length is given because a bare literal would end at its NUL and only the a would be
  // encoded.
  EXPECT_EQ(percent_encode(std::string("a\0b", 3)), "a%00b");
  // The second argument names further bytes to leave as they are, so the slashes survive while the
  // space is still escaped.
  EXPECT_EQ(percent_encode("/tmp/a b", "/"), "/tmp/a%20b");
}

// Both sentences begin with the subject that decoded hands to percent_decode, so that argument and
// these texts must change together.
constexpr std::string_view kBrokenEscape = "The link has a \"%\" that is not followed by two hexadecimal digits.";
constexpr std::string_view kNotUtf8 = "The link does not decode to UTF-8 text.";

// What one strictness level makes of an input: the text, or the sentence.
struct Outcome {
  std::string text;
  std::string error;
};

// A failure leaves the text empty and a success leaves the error empty, so two empty strings mean
// that empty input decoded successfully.
Outcome decoded(std::string_view input, PercentStrictness strictness) {
  Result<std::string> result = percent_decode(input, strictness, "The link");
  return result ? Outcome{result.value(), ""} : Outcome{"", result.error()};
}

// Lenient forgives broken escapes but not bad UTF-8. The last row shows which error wins: in %%FF
// the first percent is followed by %F, so strict reports the escape, while lenient keeps that
// percent, decodes %FF to the byte FF and fails on UTF-8.
TEST(Percent, DecodingAtEachStrictness) {
  const std::string broken(kBrokenEscape), not_utf8(kNotUtf8);
  const struct {
    const char* name;
    std::string input;
    Outcome lenient;
    Outcome strict;
  } cases[] = {
      {"plain text", "Hello, world", {"Hello, world", ""}, {"Hello, world", ""}},
      {"empty", "", {"", ""}, {"", ""}},
      {"escapes in either case", "%2f%2F%41", {"//A", ""}, {"//A", ""}},
      {"plus stays a plus", "a+b%2Bc", {"a+b+c", ""}, {"a+b+c", ""}},
      {"UTF-8 from escapes", "caf%C3%A9", {"caf\xC3\xA9", ""}, {"caf\xC3\xA9", ""}},
      {"escaped percent is not read again", "%2541", {"%41", ""}, {"%41", ""}},
      {"escaped NUL", "a%00b", {std::string("a\0b", 3), ""}, {std::string("a\0b", 3), ""}},
      {"escape at the very end", "x%7e", {"x~", ""}, {"x~", ""}},
      {"percent alone", "100%", {"100%", ""}, {"", broken}},
      {"one digit at the end", "%4", {"%4", ""}, {"", broken}},
      {"not hexadecimal", "%zz%41", {"%zzA", ""}, {"", broken}},
      {"one digit then other text", "%4g", {"%4g", ""}, {"", broken}},
      {"sign before digits", "%+1", {"%+1", ""}, {"", broken}},
      {"escape that is no UTF-8", "%FF", {"", not_utf8}, {"", not_utf8}},
      {"raw byte that is no UTF-8", "\xE9t\xE9", {"", not_utf8}, {"", not_utf8}},
      {"lone continuation byte escaped", "a%80", {"", not_utf8}, {"", not_utf8}},
      {"broken escape before bad UTF-8", "%%FF", {"", not_utf8}, {"", broken}},
  };
  for (const auto& c : cases) {
    const Outcome lenient = decoded(c.input, PercentStrictness::lenient);
    EXPECT_EQ(lenient.text, c.lenient.text) << c.name << " (lenient)";
    EXPECT_EQ(lenient.error, c.lenient.error) << c.name << " (lenient)";
    const Outcome strict = decoded(c.input, PercentStrictness::strict);
    EXPECT_EQ(strict.text, c.strict.text) << c.name << " (strict)";
    EXPECT_EQ(strict.error, c.strict.error) << c.name << " (strict)";
  }
}

// Bytes from 0x80 up are added only as whole two-, three- and four-byte sequences, since alone
// they are not UTF-8 and both levels refuse them.
TEST(Percent, EveryEncodedByteDecodesBackAtBothLevels) {
  std::string all;
  for (int byte = 0; byte < 0x80; ++byte) all += static_cast<char>(byte);
  all += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // é € 😀
  for (PercentStrictness strictness : {PercentStrictness::lenient, PercentStrictness::strict}) {
    Result<std::string> back = percent_decode(percent_encode(all), strictness, "The text");
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), all);
  }
}

// Most refused characters sit just outside an accepted range, such as / and : around 0 to 9, where
// a bound wrong by one would let them in.
TEST(Hex, DigitsBothWays) {
  const struct {
    char digit;
    int value;
  } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\xC3', -1}};
  for (const auto& d : digits) EXPECT_EQ(hex_value(d.digit), d.value) << d.digit;
  for (unsigned value = 0; value < 16; ++value) {
    EXPECT_EQ(hex_value(hex_digit(value)), static_cast<int>(value));
    EXPECT_EQ(hex_value(hex_digit(value, HexCase::upper)), static_cast<int>(value));
  }
  EXPECT_EQ(hex_digit(0x1Bu), 'b') << "only the low four bits count";
  EXPECT_EQ(hex_digit(11, HexCase::upper), 'B');
  // The explicit length keeps the leading NUL, which must still give two digits.
  EXPECT_EQ(hex_text(std::string("\x00\x7F\x80\xFF", 4)), "007f80ff");
  EXPECT_EQ(hex_text("\xAB", HexCase::upper), "AB");
  EXPECT_EQ(hex_text(""), "");
}

}  // namespace
}  // namespace tovra
