/*
 * Checks Base64 encoding and strict decoding in the standard and the URL alphabet. Round trips
 * cover every tail length, and tables of bad texts pin the exact error sentence, in which a symbol
 * is given as its decimal character code and its offset from 0.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>

namespace tovra {
namespace {

struct DecodeCase {
  const char* name;
  std::string_view text;
  const char* error;  // nullptr: decodes
};

TEST(Base64, RoundTripsEveryTailLength) {
  std::string bytes;
  // Round n tests n bytes, so lengths 0 to 39 cover all three remainders by 3. The added bytes
  // wrap at 256, 250 and then 31, which brings in values above 127.
  for (int n = 0; n < 40; ++n) {
    auto decoded = base64_decode(base64_encode(bytes));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, bytes);
    bytes += static_cast<char>(n * 37 + 250);
  }
}

TEST(Base64, KnownVectors) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64_encode("\xff\xfe"), "//4=");
}

TEST(Base64, StrictDecoderRefusesWhatACorrectEncoderNeverWrites) {
  // "Zh==" is refused because h is 33, binary 100001, and a single byte uses only its top two
  // bits; a correct encoder leaves the other four zero and writes "Zg==". With a line break at the
  // end, the error names the padding sign at offset 6, which no longer stands in the last group.
  const DecodeCase cases[] = {
      {"valid", "Zm9vYg==", nullptr},
      {"padding removed", "Zm9vYg", "invalid padding"},
      {"one padding sign too few", "Zm9vYg=", "invalid padding"},
      {"single symbol group", "Zm9vY", "invalid input length"},
      {"line break", "Zm9v\nYg==", "invalid symbol 10, offset 4"},
      {"trailing line break", "Zm9vYg==\n", "invalid symbol 61, offset 6"},
      {"space", "Zm9v Yg==", "invalid symbol 32, offset 4"},
      {"padding inside", "Zm=vYg==", "invalid symbol 61, offset 2"},
      {"url-safe alphabet", "Zm9v_-==", "invalid symbol 95, offset 4"},
      {"non-zero trailing bits, two symbols", "Zh==", "invalid last symbol 104, offset 1"},
      {"non-zero trailing bits, three symbols", "Zm9=", "invalid last symbol 57, offset 2"},
      {"only padding", "====", "invalid symbol 61, offset 0"},
  };
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(decoded.ok()) << c.name << ": " << decoded.error();
    } else {
      ASSERT_FALSE(decoded.ok()) << c.name;
      EXPECT_EQ(decoded.error(), c.error) << c.name;
    }
  }
}

TEST(Base64, UrlAlphabetHasNoPaddingAndDecodesOnlyWhatACorrectEncoderWrites) {
  constexpr auto url = Base64Alphabet::url;
  EXPECT_EQ(base64_encode("", url), "");
  EXPECT_EQ(base64_encode("f", url), "Zg");
  EXPECT_EQ(base64_encode("fo", url), "Zm8");
  EXPECT_EQ(base64_encode("foo", url), "Zm9v");
  // These three bytes split into the values 62, 63, 62, 63, exactly the two symbols in which the
  // alphabets differ.
  EXPECT_EQ(base64_encode("\xFB\xFF\xBF", url), "-_-_");
  EXPECT_EQ(base64_encode("\xFB\xFF\xBF"), "+/+/");

  EXPECT_EQ(*base64_decode("Zm8", url), "fo");
  EXPECT_EQ(*base64_decode("-_-_", url), "\xFB\xFF\xBF");
  EXPECT_EQ(*base64_decode("", url), "");
  // Each case here must fail, so error is always set. Padding counts as a foreign symbol in this
  // alphabet.
  const DecodeCase cases[] = {
      {"padding", "Zm8=", "invalid symbol 61, offset 3"},
      {"two padding signs", "Zg==", "invalid symbol 61, offset 2"},
      {"standard alphabet", "+/+/", "invalid symbol 43, offset 0"},
      {"space", "Zm 8", "invalid symbol 32, offset 2"},
      {"single symbol", "Z", "invalid input length"},
      {"non-zero trailing bits, two symbols", "Zh", "invalid last symbol 104, offset 1"},
      {"non-zero trailing bits, three symbols", "Zm9", "invalid last symbol 57, offset 2"},
  };
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text, url);
    ASSERT_FALSE(decoded.ok()) << c.name;
    EXPECT_EQ(decoded.error(), c.error) << c.name;
  }
  std::string bytes;
  for (int n = 0; n < 40; ++n) {
    EXPECT_EQ(*base64_decode(base64_encode(bytes, url), url), bytes);
    bytes += static_cast<char>(n * 37 + 250);
  }
}

}  // namespace
}  // namespace tovra
