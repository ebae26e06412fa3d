// Token replies and the address in an ID token.

#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "oauth/token_json.hpp"
#include "oauth/url_token.hpp"

namespace tovra {
namespace {

// The payload is encoded as given and not checked to be JSON, so the cases can pass broken ones.
// The outer segments are fixed, as only the middle one is read for the address.
std::string id_token_with(std::string_view payload) { return "eyJhbGciOiJub25lIn0." + base64_encode(payload, Base64Alphabet::url) + ".sig"; }

// The email claim wins whenever it is present, even if it is null, a number or empty;
// preferred_username counts only when email is absent. Anything unreadable gives no address
// instead of an error. The payload must come without "=" padding, and a missing third segment does
// not matter.
TEST(IdTokenEmail, Claims) {
  struct Case {
    const char* name;
    std::string token;
    std::optional<std::string> expected;
  } cases[] = {
      {"email", id_token_with(R"({"email":"ann@example.com","preferred_username":"p@x"})"), "ann@example.com"},
      {"preferred_username when email is absent", id_token_with(R"({"preferred_username":"bob@example.com"})"),
       "bob@example.com"},
      {"email null gives none, no fallback", id_token_with(R"({"email":null,"preferred_username":"p@x"})"),
       std::nullopt},
      {"email a number", id_token_with(R"({"email":5})"), std::nullopt},
      {"empty email stands", id_token_with(R"({"email":""})"), ""},
      {"neither claim", id_token_with(R"({"sub":"1"})"), std::nullopt},
      {"payload not an object", id_token_with(R"(["a"])"), std::nullopt},
      {"payload not JSON", id_token_with("nope"), std::nullopt},
      {"padded payload", "h." + base64_encode(R"({"email":"a@b.c"})", Base64Alphabet::url) + "=.s", std::nullopt},
      {"no second segment", "justone", std::nullopt},
      {"two segments only", "h." + base64_encode(R"({"email":"a@b.c"})", Base64Alphabet::url), "a@b.c"},
      {"empty token", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(id_token_email(c.token), c.expected) << c.name;
}

TEST(TokenResponse, ReadsKeysWithDefaults) {
  // Keys the reader does not use, such as scope and ext_expires_in, are passed over without an
  // error.
  auto full = read_token_response(
      R"({"access_token":"at","refresh_token":"rt","expires_in":3599,"id_token":"i","scope":"x","ext_expires_in":1})");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->access_token, "at");
  EXPECT_EQ(full->refresh_token, "rt");
  EXPECT_EQ(full->expires_in, 3599);
  EXPECT_EQ(full->id_token, "i");
  auto bare = read_token_response(R"({"access_token":"at"})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->refresh_token, "");
  // Zero stands for "no lifetime given" as well as for a literal zero; request_tokens later turns
  // both into an hour.
  EXPECT_EQ(bare->expires_in, 0);
}

// A body that cannot be read may still hold a live token, so the error names the type, field or
// position at fault and never quotes a value. Only access_token is required, but a field that is
// present must have the right type: a null refresh token is refused while an absent one is fine.
// The number 9223372036854775808 is one more than a signed 64-bit integer can hold.
TEST(TokenResponse, UnreadableBodiesNeverEchoTheirTexts) {
  struct Case {
    std::string body, expected_part;
  } cases[] = {
      {R"("secret-token-1")", "invalid type: a string, expected struct TokenResponse"},
      {R"(["secret-token-1"])", "expected struct TokenResponse"},
      {R"({"refresh_token":"secret-token-1"})", "missing field `access_token`"},
      {R"({"access_token":"secret-token-1","access_token":"b"})", "duplicate field `access_token`"},
      {R"({"access_token":"secret-token-1","expires_in":"3600"})", "expected a signed 64-bit integer at expires_in"},
      {R"({"access_token":"secret-token-1","expires_in":1.5})", "expected a signed 64-bit integer at expires_in"},
      {R"({"access_token":"secret-token-1","expires_in":9223372036854775808})", "at expires_in"},
      {R"({"access_token":"secret-token-1","refresh_token":null})", "invalid type: null, expected a string"},
      {R"({"access_token":"secret-token-1)", "parse error"},
  };
  for (const Case& c : cases) {
    auto read = read_token_response(c.body);
    ASSERT_FALSE(read.ok()) << c.body;
    EXPECT_NE(read.error().find(c.expected_part), std::string::npos) << read.error();
    // Every body above contains this text, so finding it in an error would mean that the message
    // had quoted its input.
    EXPECT_EQ(read.error().find("secret-token-1"), std::string::npos) << read.error();
  }
}

// Extra keys such as codes are ignored, and both texts are returned unchanged. A body that is not
// an object is an error that names the expected type.
TEST(TokenError, ReadsCodeAndDescription) {
  auto error = read_token_error(R"({"error":"invalid_grant","error_description":"AADSTS70000: bad","codes":[1]})");
  ASSERT_TRUE(error.ok());
  EXPECT_EQ(error->error, "invalid_grant");
  EXPECT_EQ(error->error_description, "AADSTS70000: bad");
  auto wrong = read_token_error("[]");
  ASSERT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().find("struct TokenError"), std::string::npos);
}

}  // namespace
}  // namespace tovra
