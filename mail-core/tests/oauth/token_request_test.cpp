// Token requests against a local HTTPS stand-in for the token endpoints.

#include <gtest/gtest.h>

#include <thread>

#include "fake_platform.hpp"
#include "common/base64.hpp"
#include "oauth/token_request.hpp"
#include "oauth/url_token.hpp"
#include "peers/process.hpp"

namespace tovra {
namespace {

using testing::FakePlatform;

// Sends token requests straight to the local platform, with no browser or account involved. A test
// sets the reply, makes the request, and then checks the grant or the error text, and often what
// the platform received.
class TokenRequestTest : public ::testing::Test {
 protected:
  Result<TokenGrant> request(const FormPairs& pairs, OAuthVendor vendor = OAuthVendor::google,
                             std::string tenant = "common") {
    // The tenant matters only for Microsoft, whose token path contains it; Google's path is a
    // plain /token.
    return request_tokens(pairs, vendor, tenant, fake_.platform());
  }
  FakePlatform fake_;
};

// Pins the request as it goes over the wire: path, body, content type and the absence of a
// User-Agent header.
TEST_F(TokenRequestTest, PostsTheFormInOrderWithoutUserAgent) {
  fake_.reply_tokens(200, "OK", R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3599})");
  // The clock is read before and after the request, because the expiry is worked out somewhere in
  // between. Checking against both readings avoids a failure when a second passes during the call.
  const std::int64_t before = unix_now();
  auto grant = request({{"client_id", "app 1"}, {"grant_type", "authorization_code"}, {"code", "a+b/c=d"}});
  const std::int64_t after = unix_now();
  ASSERT_TRUE(grant.ok()) << grant.error();
  EXPECT_EQ(grant->access_token, "at-1");
  EXPECT_EQ(grant->refresh_token, "rt-1");
  EXPECT_GE(grant->expires_at, before + 3599);
  EXPECT_LE(grant->expires_at, after + 3599);
  // The reply had no ID token, so no address is reported; that is not an error.
  EXPECT_FALSE(grant->email.has_value());

  auto seen = fake_.token_requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/token");
  // The pairs keep the order they were given in. In the form a blank becomes a plus, so a real
  // plus has to be sent as %2B.
  EXPECT_EQ(seen[0].body, "client_id=app+1&grant_type=authorization_code&code=a%2Bb%2Fc%3Dd");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(seen[0].header("User-Agent").has_value());
}

TEST_F(TokenRequestTest, MicrosoftEndpointCarriesTheTenant) {
  fake_.reply_tokens(200, "OK", R"({"access_token":"at"})");
  ASSERT_TRUE(request({{"client_id", "x"}}, OAuthVendor::microsoft, "contoso.onmicrosoft.com").ok());
  EXPECT_EQ(fake_.token_requests().at(0).target, "/contoso.onmicrosoft.com/oauth2/v2.0/token");
}

// A lifetime that is missing, zero or negative counts as 3600 seconds. Any positive value is taken
// as it is, even a single second.
TEST_F(TokenRequestTest, ExpiryRules) {
  struct Case {
    std::string expires;  // the key and value, or nothing
    std::int64_t lifetime;
  } cases[] = {{"", 3600}, {R"(,"expires_in":0)", 3600}, {R"(,"expires_in":-5)", 3600},
               {R"(,"expires_in":1)", 1}, {R"(,"expires_in":7200)", 7200}};
  for (const Case& c : cases) {
    // The case text starts with its own comma, so an empty one still leaves valid JSON.
    fake_.reply_tokens(200, "OK", R"({"access_token":"at")" + c.expires + "}");
    const std::int64_t before = unix_now();
    auto grant = request({{"client_id", "x"}});
    const std::int64_t after = unix_now();
    ASSERT_TRUE(grant.ok()) << grant.error();
    EXPECT_GE(grant->expires_at, before + c.lifetime) << c.expires;
    EXPECT_LE(grant->expires_at, after + c.lifetime) << c.expires;
  }
}

// The address is taken from the ID token inside the reply, so callers get it with the grant and
// need not decode anything.
TEST_F(TokenRequestTest, ReadsTheAddressFromTheIdToken) {
  const std::string id = "h." + base64_encode(R"({"email":"ann@example.com"})", Base64Alphabet::url) + ".s";
  fake_.reply_tokens(200, "OK", R"({"access_token":"at","id_token":")" + id + R"("})");
  auto grant = request({{"client_id", "x"}});
  ASSERT_TRUE(grant.ok());
  EXPECT_EQ(grant->email, "ann@example.com");
}

// The error text depends on the reply: a readable error gives its code and description, anything
// else gives the body itself. Two known Microsoft errors, missing consent and a wrong redirect
// URI, are replaced or extended with advice; the same consent code from Google is left as it is.
TEST_F(TokenRequestTest, RefusalTexts) {
  // Tests that the cut at 300 counts characters and not bytes. 280 x, one two-byte character and
  // 19 y make 300 characters in 301 bytes; a cut by bytes would keep only 18 y.
  const std::string long_body = std::string(280, 'x') + "\xC3\xA9" + std::string(100, 'y');
  struct Case {
    const char* name;
    OAuthVendor vendor;
    int status;
    std::string reason, body, expected;
  } cases[] = {
      {"code and description", OAuthVendor::google, 400, "Bad Request",
       R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
       "sign-in failed (400 Bad Request): invalid_grant Token has been expired or revoked."},
      {"code alone", OAuthVendor::google, 400, "Bad Request", R"({"error":"invalid_client"})",
       "sign-in failed (400 Bad Request): invalid_client"},
      {"empty object", OAuthVendor::google, 401, "Unauthorized", "{}", "sign-in failed (401 Unauthorized): "},
      {"not JSON, short", OAuthVendor::google, 503, "Service Unavailable", " down for maintenance ",
       "sign-in failed (503 Service Unavailable):  down for maintenance "},
      {"not JSON, long: 300 characters", OAuthVendor::google, 500, "Internal Server Error", long_body,
       "sign-in failed (500 Internal Server Error): " + std::string(280, 'x') + "\xC3\xA9" + std::string(19, 'y')},
      {"not a TokenError", OAuthVendor::google, 400, "Bad Request", R"({"error":5})",
       R"(sign-in failed (400 Bad Request): {"error":5})"},
      {"status without a phrase", OAuthVendor::google, 599, "Odd", "{}", "sign-in failed (599 <unknown status code>): "},
      {"Google consent stays as it is", OAuthVendor::google, 400, "Bad Request", R"({"error":"consent_required"})",
       "sign-in failed (400 Bad Request): consent_required"},
      {"Microsoft consent", OAuthVendor::microsoft, 400, "Bad Request",
       R"({"error":"invalid_grant","error_description":"AADSTS65001: The user or administrator has not consented"})",
       "Your organisation needs an administrator to approve Tovra Email before it can open this mailbox. It is a "
       "one-off approval that covers everyone. Send an IT administrator this link:\n\n"
       "https://login.microsoftonline.com/organizations/adminconsent?client_id=my-app"},
      {"Microsoft redirect", OAuthVendor::microsoft, 400, "Bad Request",
       R"({"error":"invalid_request","error_description":"AADSTS50011: The redirect URI does not match"})",
       "Microsoft rejected the address Tovra Email listens on for sign-in. The registration for my-app needs a Mobile "
       "and desktop platform with the redirect URI http://localhost \u2014 the port changes every time, and Entra "
       "ignores the port for localhost only.\n\nOriginal error: sign-in failed (400 Bad Request): invalid_request "
       "AADSTS50011: The redirect URI does not match"},
  };
  for (const Case& c : cases) {
    fake_.reply_tokens(c.status, c.reason, c.body);
    // The client id is given twice and not in first place. The advice for Microsoft must find it
    // by its key and name the first one, "my-app".
    auto grant = request({{"grant_type", "x"}, {"client_id", "my-app"}, {"client_id", "second"}}, c.vendor);
    ASSERT_FALSE(grant.ok()) << c.name;
    EXPECT_EQ(grant.error(), c.expected) << c.name;
  }
}

// A success status with an unusable body is still a failure, and since such a body may contain a
// token, the error must not repeat it.
TEST_F(TokenRequestTest, UnexpectedSuccessBodies) {
  // In turn: text that is not JSON, an object without access_token, an array, and JSON that breaks
  // off inside the token.
  for (std::string body : {R"(not json "at-secret")", R"({"token":"at-secret"})", R"(["at-secret"])",
                           R"({"access_token":"at-secret)"}) {
    fake_.reply_tokens(200, "OK", body);
    auto grant = request({{"client_id", "x"}});
    ASSERT_FALSE(grant.ok()) << body;
    EXPECT_TRUE(grant.error().starts_with("unexpected sign-in response: ")) << grant.error();
    EXPECT_EQ(grant.error().find("at-secret"), std::string::npos) << grant.error();
  }
}

// The limit applies to the complete reply, so a platform that accepts the connection but answers
// too late is reported as unreachable.
TEST_F(TokenRequestTest, ALateReplyRunsIntoTheTimeLimit) {
  fake_.on_token([](const peers::HttpRequest&) {
    // At 2.5 seconds the reply is well past the one-second limit, so a slow machine does not
    // change the result.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return testing::json_reply(200, "OK", R"({"access_token":"late"})");
  });
  auto grant = request_tokens({{"client_id", "x"}}, OAuthVendor::google, "", fake_.platform(std::chrono::seconds(1)));
  ASSERT_FALSE(grant.ok());
  EXPECT_TRUE(grant.error().starts_with("could not reach the sign-in service: no complete reply within 1 seconds"))
      << grant.error();
}

TEST_F(TokenRequestTest, UnreachableService) {
  OAuthPlatform nowhere = fake_.platform();
  // Points at a free port, where nothing should be listening, so connecting fails at once. That
  // error shares its opening words with the time-out but goes on differently.
  nowhere.google_token = "https://127.0.0.1:" + std::to_string(peers::free_port());
  auto grant = request_tokens({{"client_id", "x"}}, OAuthVendor::google, "", nowhere);
  ASSERT_FALSE(grant.ok());
  EXPECT_TRUE(grant.error().starts_with("could not reach the sign-in service: could not connect")) << grant.error();
}

// A platform may send a new refresh token or leave it out. The grant always carries the one to
// store: the new one if there is one, otherwise the one that was sent.
TEST_F(TokenRequestTest, RefreshGrantKeepsOrRotatesTheRefreshToken) {
  fake_.reply_tokens(200, "OK", R"({"access_token":"at-2","expires_in":60})");
  auto kept = refresh_sign_in(" rt-old ", "app", "common", {}, OAuthVendor::google, fake_.platform());
  ASSERT_TRUE(kept.ok()) << kept.error();
  // The blanks around the old token survive, both here and in the body checked below, where they
  // show as plus signs.
  EXPECT_EQ(kept->refresh_token, " rt-old ");
  // An empty refresh token is treated like a missing one; storing it would lose the sign-in.
  fake_.reply_tokens(200, "OK", R"({"access_token":"at-3","refresh_token":""})");
  auto empty = refresh_sign_in("rt-old", "app", "common", {"a b", "c"}, OAuthVendor::google, fake_.platform());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->refresh_token, "rt-old");
  fake_.reply_tokens(200, "OK", R"({"access_token":"at-4","refresh_token":"rt-new"})");
  auto rotated = refresh_sign_in("rt-old", "app", "common", {}, OAuthVendor::google, fake_.platform());
  ASSERT_TRUE(rotated.ok());
  EXPECT_EQ(rotated->refresh_token, "rt-new");

  auto seen = fake_.token_requests();
  ASSERT_EQ(seen.size(), 3u);
  // With no scopes given the scope field is left out altogether, not sent empty.
  EXPECT_EQ(seen[0].body, "client_id=app&grant_type=refresh_token&refresh_token=+rt-old+");
  // The scopes "a b" and "c" are joined with a blank into "a b c", which the form writes as a+b+c.
  EXPECT_EQ(seen[1].body, "client_id=app&grant_type=refresh_token&refresh_token=rt-old&scope=a+b+c");
}

// A refresh token of nothing but blanks means the account was never signed in. The user is told to
// sign in again, and the check comes before any request is made.
TEST_F(TokenRequestTest, BlankRefreshTokenSendsNothing) {
  for (std::string blank : {"", " \t"}) {
    auto grant = refresh_sign_in(blank, "app", "common", {}, OAuthVendor::microsoft, fake_.platform());
    ASSERT_FALSE(grant.ok());
    EXPECT_EQ(grant.error(), "this account has no saved sign-in \u2014 sign in again");
  }
  EXPECT_TRUE(fake_.requests().empty());
}

}  // namespace
}  // namespace tovra
