/*
 * Checks which of two token steps calendar_access_token takes for an account, which scopes it asks
 * for, and that a step's error reaches the caller. FakeTokens hands out a CalendarTokenSource
 * whose two functions write down their arguments and return different secrets, so both the log and
 * the result show which step ran. account_with builds accounts that differ only in the three
 * fields the choice is tested on.
 */
#include "calendar/access.hpp"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Records which token step was asked for; stands in for the OAuth module.
struct FakeTokens {
  std::vector<std::string> calls;
  std::vector<std::string> scopes;

  // Both functions capture this, so the FakeTokens object has to outlive the source it returns.
  CalendarTokenSource source() {
    return {
        [this](const std::filesystem::path& dir, const Account& account) -> Result<std::string> {
          // The folder and the account id are logged too, so a wrong argument fails the comparison
          // just as a wrong step does.
          calls.push_back("ensure " + dir.string() + " " + account.id);
          return std::string("login-secret");
        },
        [this](const std::filesystem::path& dir, const Account& account,
               const std::vector<std::string>& wanted) -> Result<std::string> {
          calls.push_back("scoped " + dir.string() + " " + account.id);
          // Replaced on each call: only the scopes of the latest request are kept.
          scopes = wanted;
          return std::string("calendar-token");
        },
    };
  }
};

Account account_with(Provider provider, AuthKind auth, CalendarKind calendar) {
  Account a;
  a.id = "acct_1";
  a.provider = provider;
  a.auth_kind = auth;
  a.calendar.kind = calendar;
  return a;
}

TEST(CalendarScopes, ByProvider) {
  EXPECT_EQ(calendar_scopes(Provider::gmail),
            std::vector<std::string>{"https://www.googleapis.com/auth/calendar.readonly"});
  // offline_access is the scope that makes Microsoft's sign-in issue a refresh token. The vectors
  // are compared in order, so swapping the two scopes fails the test.
  const std::vector<std::string> graph = {"https://graph.microsoft.com/Calendars.Read", "offline_access"};
  EXPECT_EQ(calendar_scopes(Provider::office365), graph);
  EXPECT_EQ(calendar_scopes(Provider::outlook), graph);
  for (Provider p : {Provider::icloud, Provider::yahoo, Provider::fastmail, Provider::other}) {
    EXPECT_TRUE(calendar_scopes(p).empty());
  }
}

// The table pins the rule: an OAuth account with a graph or caldav calendar takes the scoped step,
// while a password account takes the login secret. An ics calendar takes the login secret even
// when the account uses OAuth.
TEST(CalendarAccessToken, ChoosesTheTokenStep) {
  struct Case {
    const char* name;
    Account account;
    const char* call;
    const char* secret;
  };
  const Case cases[] = {
      {"graph-oauth", account_with(Provider::office365, AuthKind::oauth, CalendarKind::graph),
       "scoped /cfg acct_1", "calendar-token"},
      {"graph-password", account_with(Provider::office365, AuthKind::password, CalendarKind::graph),
       "ensure /cfg acct_1", "login-secret"},
      // Google's CalDAV takes a calendar token, never the mail token.
      {"gmail-caldav-oauth", account_with(Provider::gmail, AuthKind::oauth, CalendarKind::caldav),
       "scoped /cfg acct_1", "calendar-token"},
      {"caldav-password", account_with(Provider::icloud, AuthKind::password, CalendarKind::caldav),
       "ensure /cfg acct_1", "login-secret"},
      {"ics-oauth", account_with(Provider::outlook, AuthKind::oauth, CalendarKind::ics), "ensure /cfg acct_1",
       "login-secret"},
  };
  for (const Case& c : cases) {
    FakeTokens tokens;
    auto secret = calendar_access_token("/cfg", c.account, tokens.source());
    ASSERT_TRUE(secret.ok()) << c.name;
    EXPECT_EQ(secret.value(), c.secret) << c.name;
    // Comparing the whole list with a single entry also proves that the other step was not called.
    // This needs the fresh FakeTokens of each round.
    EXPECT_EQ(tokens.calls, std::vector<std::string>{c.call}) << c.name;
  }

  FakeTokens tokens;
  ASSERT_TRUE(calendar_access_token("/cfg", account_with(Provider::outlook, AuthKind::oauth, CalendarKind::graph),
                                    tokens.source())
                  .ok());
  EXPECT_EQ(tokens.scopes, calendar_scopes(Provider::outlook));
}

// The two steps fail with different sentences, so the text shows which one was taken and that
// nothing was added to it.
TEST(CalendarAccessToken, PassesTheTokenErrorOn) {
  CalendarTokenSource failing{
      [](const std::filesystem::path&, const Account&) -> Result<std::string> { return fail("no secrets"); },
      [](const std::filesystem::path&, const Account&, const std::vector<std::string>&) -> Result<std::string> {
        return fail("sign in again");
      }};
  EXPECT_EQ(calendar_access_token("/cfg", account_with(Provider::office365, AuthKind::oauth, CalendarKind::graph),
                                  failing)
                .error(),
            "sign in again");
  EXPECT_EQ(calendar_access_token("/cfg", account_with(Provider::gmail, AuthKind::password, CalendarKind::caldav),
                                  failing)
                .error(),
            "no secrets");
}

}  // namespace
}  // namespace tovra
