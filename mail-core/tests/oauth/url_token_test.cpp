// Random tokens, the PKCE challenge and the query texts.

#include <gtest/gtest.h>

#include <set>

#include "oauth/query.hpp"
#include "oauth/url_token.hpp"

namespace tovra {
namespace {

// The argument counts random bytes, not characters: 48 bytes give 64 characters, and 16 give 22 as
// padding is left off. The alphabet is the URL one, so tokens need no escaping in a query.
TEST(RandomUrlToken, LengthsAndAlphabet) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto verifier = random_url_token(48);
    auto state = random_url_token(16);
    ASSERT_TRUE(verifier.ok() && state.ok());
    EXPECT_EQ(verifier->size(), 64u);
    EXPECT_EQ(state->size(), 22u);
    EXPECT_EQ(verifier->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    seen.insert(*state);
  }
  // A set drops duplicates, so a size of 20 means that no state came up twice.
  EXPECT_EQ(seen.size(), 20u);
}

TEST(PkceChallenge, MatchesTheStandardsExample) {
  // The example pair of the PKCE standard (RFC 7636, appendix B).
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // The length does not depend on the input: even one character hashes to 32 bytes, which makes 43
  // characters.
  EXPECT_EQ(pkce_challenge("x").size(), 43u);
}

// Letters, digits and the four signs - . _ ~ stay as they are. Everything else is escaped byte by
// byte, so the two-byte character at the end becomes %C3%A9, and a blank becomes %20, not a plus.
TEST(EncodeQuery, KeepsUnreservedAndEscapesTheRest) {
  EXPECT_EQ(encode_query({{"a", "A-z.0_9~"}, {"scope", "openid email"}, {"u", "http://x:1/?q=&"}, {"e", "\xC3\xA9"}}),
            "a=A-z.0_9~&scope=openid%20email&u=http%3A%2F%2Fx%3A1%2F%3Fq%3D%26&e=%C3%A9");
  EXPECT_EQ(encode_query({}), "");
}

// The parser never fails: it skips pieces without "=", leaves broken escapes as text and turns a
// key or value that is not UTF-8 into an empty one. A plus means a blank in values only, not in
// keys.
TEST(ParseQuery, Cases) {
  struct Case {
    const char* name;
    std::string query;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"plus is a blank, escaped plus stays", "code=a+b%2Bc", {{"code", "a b+c"}}},
      {"piece without = is skipped", "state&code=1", {{"code", "1"}}},
      {"later key wins", "a=1&a=2", {{"a", "2"}}},
      {"value keeps further =", "a=b=c", {{"a", "b=c"}}},
      {"broken escapes stay", "a=%zz%4&b=%", {{"a", "%zz%4"}, {"b", "%"}}},
      {"escaped key", "st%61te=x", {{"state", "x"}}},
      {"not UTF-8 becomes empty", "a=%FF&%FE=b", {{"a", ""}, {"", "b"}}},
      {"empty pieces", "&&a=&", {{"a", ""}}},
      {"plus in key is kept", "a+b=1", {{"a+b", "1"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_query(c.query), c.expected) << c.name;
}

}  // namespace
}  // namespace tovra
