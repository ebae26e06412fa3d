// Decoded header values: plain ASCII values skip GMime's decoder and must
// come out exactly as it would give them; everything else still goes to it.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "message/mime/gmime.hpp"
#include "message/mime/headers.hpp"

namespace tovra::mime {
namespace {

std::string gmime_decoded(const std::string& raw) {
  ensure_gmime();
  char* unfolded = g_mime_utils_header_unfold(raw.c_str());
  char* decoded = g_mime_utils_header_decode_text(nullptr, unfolded);
  std::string out(decoded ? decoded : "");
  g_free(decoded);
  g_free(unfolded);
  return out;
}

TEST(DecodeHeaderValue, MatchesGMimeOnPlainAndEncodedValues) {
  const std::string cases[] = {
      "",
      " Quarterly  report ",
      "\t tabs\tand  runs of   blanks \t",
      " folded\r\n over\r\n\tthree lines\r\n",
      " LF only\n folded\n",
      "\r\n",
      " \"quoted, text\" (comment) <a@b.c>; x=1 ? = ?=",
      " a = ? b =x? ?= end",
      " =?utf-8?q?caf=C3=A9?= and plain",
      " =?iso-8859-1?B?Q2Fm6Q==?=",
      " 8-bit caf\xC3\xA9 bytes",
      " Latin-1 caf\xE9",
      " control \x01 byte",
      " delete \x7f byte",
  };
  for (const std::string& raw : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(decode_header_value(raw), gmime_decoded(raw));
  }
}

// Random plain values over printable ASCII, blanks and line breaks.
TEST(DecodeHeaderValue, MatchesGMimeOnRandomPlainValues) {
  std::string alphabet = " \t\r\n  \t";
  for (char c = 0x20; c < 0x7f; ++c) alphabet += c;
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int i = 0; i < 20'000; ++i) {
    std::string raw;
    for (int n = length(random); n > 0; --n) raw += alphabet[pick(random)];
    ASSERT_EQ(decode_header_value(raw), gmime_decoded(raw)) << "value: " << raw;
  }
}

}  // namespace
}  // namespace tovra::mime
