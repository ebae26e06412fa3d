// Vendors, client ids, tenants, endpoints and the sentences for refused sign-ins.

#include <gtest/gtest.h>

#include "oauth/explain.hpp"
#include "oauth/platform.hpp"
#include "oauth/vendor.hpp"

namespace tovra {
namespace {

// Pins the sign-in rules that hang on the vendor. A mail provider maps to Google, Microsoft or no
// vendor, and that vendor then decides the scopes, the client id, the endpoints and how a refused
// sign-in is worded. The expected values are whole strings, so a change of wording or of a URL
// fails here. The tests share no mutable state and can run in any order; the helpers in the middle
// build the long Microsoft sentences for the table that follows them.
TEST(OAuthVendor, FollowsTheProvider) {
  EXPECT_EQ(oauth_vendor(Provider::gmail), OAuthVendor::google);
  EXPECT_EQ(oauth_vendor(Provider::office365), OAuthVendor::microsoft);
  EXPECT_EQ(oauth_vendor(Provider::outlook), OAuthVendor::microsoft);
  // These providers give an empty optional, so a caller has to test the result before using it as
  // a vendor.
  for (Provider p : {Provider::icloud, Provider::yahoo, Provider::fastmail, Provider::other}) {
    EXPECT_FALSE(oauth_vendor(p).has_value());
  }
}

// The vectors are compared element by element, so reordering, adding or dropping a scope fails
// even if the set stays equal.
TEST(OAuthVendor, MailScopesInOrder) {
  EXPECT_EQ(mail_scopes(OAuthVendor::google), (std::vector<std::string>{"https://mail.google.com/", "email"}));
  EXPECT_EQ(mail_scopes(OAuthVendor::microsoft),
            (std::vector<std::string>{"https://outlook.office.com/IMAP.AccessAsUser.All",
                                      "https://outlook.office.com/SMTP.Send", "offline_access", "openid", "email"}));
}

// A configured id is trimmed first, and only what is left decides. Google then stays empty, while
// Microsoft falls back to its built-in id. The no-break space (bytes C2 A0) counts as blank too,
// so trimming has to know more than ASCII.
TEST(OAuthVendor, ClientIdAndTenantRules) {
  struct Case {
    OAuthVendor vendor;
    std::string configured, expected;
  } cases[] = {
      {OAuthVendor::google, "", ""},
      {OAuthVendor::google, " \t", ""},
      {OAuthVendor::google, "  abc.apps.googleusercontent.com\n", "abc.apps.googleusercontent.com"},
      {OAuthVendor::microsoft, "", std::string(built_in_client_id(OAuthVendor::microsoft))},
      {OAuthVendor::microsoft, "\xC2\xA0", std::string(built_in_client_id(OAuthVendor::microsoft))},
      {OAuthVendor::microsoft, " my-app ", "my-app"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_client_id(c.vendor, c.configured), c.expected) << c.configured;
  // No build carries a Google id.
  EXPECT_EQ(built_in_client_id(OAuthVendor::google), "");
  EXPECT_EQ(resolve_tenant(""), "common");
  EXPECT_EQ(resolve_tenant("   "), "common");
  EXPECT_EQ(resolve_tenant(" contoso.onmicrosoft.com "), "contoso.onmicrosoft.com");
}

TEST(OAuthPlatform, ProductionEndpoints) {
  // The tenant has no effect on Google's address, whereas for Microsoft it becomes the first path
  // segment.
  EXPECT_EQ(token_endpoint(OAuthVendor::google, "common"), "https://oauth2.googleapis.com/token");
  EXPECT_EQ(token_endpoint(OAuthVendor::microsoft, "organizations"),
            "https://login.microsoftonline.com/organizations/oauth2/v2.0/token");
  EXPECT_EQ(authorize_endpoint(OAuthVendor::google, ""), "https://accounts.google.com/o/oauth2/v2/auth");
  EXPECT_EQ(authorize_endpoint(OAuthVendor::microsoft, "common"),
            "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
}

// Unlike the two helpers below, this text carries no original error, so all details that lead to
// it compare equal.
constexpr const char* kConsent =
    "Your organisation needs an administrator to approve Tovra Email before it can open this mailbox. It is a one-off "
    "approval that covers everyone. Send an IT administrator this link:\n\n"
    "https://login.microsoftonline.com/organizations/adminconsent?client_id=app-1";

std::string public_client(const std::string& detail) {
  return "This Microsoft app registration isn't set up as a public client, so sign-in without a secret was refused. "
         "In the Entra portal open the registration for app-1 and set Authentication \u2192 Allow public client flows "
         "to Yes.\n\nOriginal error: " +
         detail;
}

std::string redirect(const std::string& detail) {
  return "Microsoft rejected the address Tovra Email listens on for sign-in. The registration for app-1 needs a Mobile "
         "and desktop platform with the redirect URI http://localhost \u2014 the port changes every time, and Entra "
         "ignores the port for localhost only.\n\nOriginal error: " +
         detail;
}

// Precedence goes by marker, not by position in the detail: consent beats the public client
// sentence's rival AADSTS50011, and AADSTS7000218 beats AADSTS50011 even when it comes second.
// Matching is case-sensitive, and a detail without a known marker comes back unchanged.
TEST(ExplainSignInError, MicrosoftMarkersInOrder) {
  struct Case {
    std::string detail, expected;
  } cases[] = {
      {"x AADSTS65001: consent", kConsent},
      {"AADSTS90094 needs admin", kConsent},
      {"sign-in refused: consent_required", kConsent},
      {"AADSTS7000218: client_assertion", public_client("AADSTS7000218: client_assertion")},
      {"AADSTS50011 and AADSTS7000218", public_client("AADSTS50011 and AADSTS7000218")},
      {"AADSTS50011: redirect mismatch", redirect("AADSTS50011: redirect mismatch")},
      {"AADSTS65001 and AADSTS50011", kConsent},
      {"aadsts65001 lower case", "aadsts65001 lower case"},
      {"sign-in failed (400 Bad Request): invalid_grant", "sign-in failed (400 Bad Request): invalid_grant"},
  };
  for (const Case& c : cases) EXPECT_EQ(explain_sign_in_error(OAuthVendor::microsoft, "app-1", c.detail), c.expected);
}

TEST(ExplainSignInError, GoogleDetailsStandAsTheyAre) {
  // Microsoft's markers are used on purpose: they must mean nothing once the vendor is Google.
  for (std::string detail : {"consent_required", "AADSTS65001", "AADSTS50011", "anything"}) {
    EXPECT_EQ(explain_sign_in_error(OAuthVendor::google, "app-1", detail), detail);
  }
}

}  // namespace
}  // namespace tovra
