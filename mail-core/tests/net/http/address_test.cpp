#include "net/http/address.hpp"

#include <gtest/gtest.h>

namespace tovra::http {
namespace {

TEST(CredentialTarget, OnlyHttpsOrLoopbackMayCarryCredentials) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://dav.example.com/cal/", true},
      {"HTTPS://DAV.EXAMPLE.COM/cal/", true},
      {"http://127.0.0.1:5232/alice/cal/", true},
      {"http://127.4.5.6/", true},
      {"http://localhost:8080/", true},
      {"http://LocalHost/", true},
      {"http://[::1]:5232/", true},
      {"http://dav.example.com/cal/", false},
      {"http://10.0.0.1/", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://localhost.example.com/", false},
      {"http://128.0.0.1/", false},
  };
  for (const Case& c : cases) {
    Status status = check_credential_target(c.url);
    EXPECT_EQ(status.ok(), c.allowed) << c.url << ": " << status.error();
  }
}

TEST(CredentialTarget, RefusalNamesTheHostAndTheRemedy) {
  Status status = check_credential_target("http://dav.example.com/cal/");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "refusing to send credentials unencrypted to dav.example.com — use an https:// address");
}

TEST(ParseAddress, RefusesWhatIsNotAnAbsoluteHttpAddress) {
  const char* unusable[] = {"", "   ", "webcal://example.com/feed.ics", "WEBCAL://example.com/feed.ics",
                            "example.com/feed.ics", "ftp://example.com/", "https://", "https://exa mple.com/",
                            "https://example.com/\r\nX-Injected: 1"};
  for (const char* url : unusable) {
    auto address = parse_address(url);
    EXPECT_FALSE(address.ok()) << url;
    if (!address.ok()) {
      EXPECT_TRUE(address.error().starts_with("not a usable address")) << address.error();
    }
  }
}

TEST(ParseAddress, ReadsSchemeHostAndUserInfo) {
  auto plain = parse_address("https://Cal.Example.com:8443/a?b=c");
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(plain->scheme, "https");
  EXPECT_FALSE(plain->has_userinfo);

  auto with_user = parse_address("http://bob:secret@example.com/feed.ics");
  ASSERT_TRUE(with_user.ok()) << with_user.error();
  EXPECT_TRUE(with_user->has_userinfo);
  EXPECT_FALSE(check_credential_target(with_user.value()).ok());
}

}  // namespace
}  // namespace tovra::http
