// Login secrets from the store: passwords, stored tokens, refreshes that are
// saved, scoped tokens, and refreshes of one account by two programs at once.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "fake_platform.hpp"
#include "oauth/access_token.hpp"
#include "oauth/token_request.hpp"
#include "store/account_store.hpp"
#include "store/log.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using testing::FakePlatform;
using testing::IsolatedHome;

// Saves a fixed test account and returns the record that upsert_account hands back, not the local
// one, because later lookups go by the id in that record. Passing nullopt for the secrets saves an
// account without any. The name "Work" matters: the log check in the refresh test looks for it.
Account add_account(const std::filesystem::path& config_dir, Provider provider, const std::optional<Secrets>& secrets) {
  Account account;
  account.name = "Work";
  account.email = "me@example.com";
  account.provider = provider;
  auto saved = upsert_account(config_dir, account, secrets);
  EXPECT_TRUE(saved.ok()) << saved.error();
  return saved.value();
}

// Reads the secrets from the store again on every call, so a test sees what was really saved and
// not what an Account in memory suggests. Use it only for accounts saved with OAuthSecrets:
// std::get throws if the store holds another kind.
OAuthSecrets stored_oauth(const std::filesystem::path& config_dir, const Account& account) {
  auto secrets = load_account_secrets(config_dir, account.id);
  EXPECT_TRUE(secrets.ok());
  return std::get<OAuthSecrets>(secrets.value());
}

// Gives an empty string when no log file exists, so a check that some text is absent also passes
// if nothing was ever logged. The error_code overload of exists keeps a failed file lookup from
// throwing.
std::string log_text(const std::filesystem::path& config_dir) {
  std::error_code ignored;
  if (!std::filesystem::exists(resolve_log_path(config_dir), ignored)) return {};
  return testing::read_file(resolve_log_path(config_dir));
}

// The first argument is the expiry and the second the current time, both in seconds. At 1060
// against 1000 exactly 60 seconds remain and a refresh is due; at 1061 there are 61 and the token
// is still good. An expiry of 0 counts as long past.
TEST(TokenNeedsRefresh, SixtySecondsOrLessLeft) {
  EXPECT_TRUE(token_needs_refresh(1000, 1000));
  EXPECT_TRUE(token_needs_refresh(1060, 1000));
  EXPECT_FALSE(token_needs_refresh(1061, 1000));
  EXPECT_TRUE(token_needs_refresh(0, 1000));
}

// The account id becomes part of a file name, so an id with slashes and dots must not lead out of
// the folder. Two accounts need different locks so they do not block each other, and the same id
// must always give the same path, or two programs would not meet on one lock.
TEST(RefreshLockPath, StaysInTheConfigurationFolder) {
  const std::filesystem::path dir = "/cfg";
  const auto odd = refresh_lock_path(dir, "../../etc/passwd");
  EXPECT_EQ(odd.parent_path(), dir);
  EXPECT_TRUE(odd.filename().string().starts_with("oauth-refresh-"));
  EXPECT_NE(refresh_lock_path(dir, "acct_1"), refresh_lock_path(dir, "acct_2"));
  EXPECT_EQ(refresh_lock_path(dir, "acct_1"), refresh_lock_path(dir, "acct_1"));
}

// GoogleTest builds a new fixture for each test, so every test starts with its own home and
// platform, and request counts begin at zero.
class AccessTokenTest : public ::testing::Test {
 protected:
  std::filesystem::path config() const { return home_.config_dir(); }
  Account oauth_account(Provider provider, OAuthSecrets secrets) { return add_account(config(), provider, secrets); }

  IsolatedHome home_;
  FakePlatform fake_;
};

// Both token functions must treat a password account alike: they hand back the stored incoming
// password, and the scope list plays no part.
TEST_F(AccessTokenTest, PasswordAccountsGetTheirIncomingPassword) {
  Account with = add_account(config(), Provider::other, PasswordSecrets{"in-pw", "out-pw"});
  Account without = add_account(config(), Provider::gmail, std::nullopt);
  // Each lambda has a type of its own. The unary plus turns both into plain function pointers of
  // one type, which the braced list needs for the loop to compile.
  for (auto get : {+[](const std::filesystem::path& d, const Account& a, const OAuthPlatform& p) {
                     return ensure_access_token(d, a, p);
                   },
                   +[](const std::filesystem::path& d, const Account& a, const OAuthPlatform& p) {
                     return scoped_access_token(d, a, {"scope"}, p);
                   }}) {
    EXPECT_EQ(get(config(), with, fake_.platform()).value(), "in-pw");
    // An account saved without secrets succeeds with an empty string, even for a provider that
    // offers OAuth. Callers therefore cannot take success to mean that there is a password.
    EXPECT_EQ(get(config(), without, fake_.platform()).value(), "");
  }
  // This account is never saved, so its id is unknown to the store. That is an error, unlike a
  // known account without secrets.
  Account missing;
  missing.id = "acct_none";
  EXPECT_EQ(ensure_access_token(config(), missing, fake_.platform()).error(), "no account with id acct_none");
  EXPECT_TRUE(fake_.requests().empty());
}

// With 3600 seconds left, far above the 60-second limit, the stored token comes back and the
// platform is not contacted. No token reply is set, so a request would be answered with status
// 500.
TEST_F(AccessTokenTest, AFreshTokenIsUsedAsItIs) {
  Account account = oauth_account(Provider::gmail, {"rt", "at-stored", unix_now() + 3600, "app", ""});
  EXPECT_EQ(ensure_access_token(config(), account, fake_.platform()).value(), "at-stored");
  EXPECT_TRUE(fake_.requests().empty());
}

// Runs the whole refresh path twice, once with a reply that brings a new refresh token and once
// with a reply that leaves it out. In the second case rt-1 must stay in the store, since it is
// what the next refresh has to send.
TEST_F(AccessTokenTest, AnExpiringTokenIsRefreshedSavedAndLogged) {
  struct Case {
    const char* name;
    std::string reply;
    std::string saved_refresh;
  } cases[] = {
      {"rotated", R"({"access_token":"at-new","refresh_token":"rt-2","expires_in":3599})", "rt-2"},
      {"not rotated", R"({"access_token":"at-new","expires_in":3599})", "rt-1"},
  };
  // The accounts below store no client id, so the refresh has to take it from these settings.
  Settings settings;
  settings.microsoft_client_id = "7c3e0f41-b2d8-4a6e-8f15-c94a60d2e7b3";
  ASSERT_TRUE(save_settings(config(), settings).ok());
  for (const Case& c : cases) {
    // Thirty seconds left is inside the 60-second limit, so the token is refreshed although it has
    // not expired yet.
    Account account = oauth_account(Provider::office365, {"rt-1", "at-old", unix_now() + 30, "", ""});
    fake_.reply_tokens(200, "OK", c.reply);
    // Taken before the call so the check on expires_at is a lower bound: the refresh can only read
    // the same or a later clock, and a slow run cannot break it.
    const std::int64_t before = unix_now();
    auto token = ensure_access_token(config(), account, fake_.platform());
    ASSERT_TRUE(token.ok()) << token.error();
    EXPECT_EQ(*token, "at-new") << c.name;
    OAuthSecrets saved = stored_oauth(config(), account);
    EXPECT_EQ(saved.refresh_token, c.saved_refresh) << c.name;
    EXPECT_EQ(saved.access_token, "at-new");
    EXPECT_GE(saved.expires_at, before + 3599);
    // Nothing was stored: the configured application and "common".
    EXPECT_EQ(saved.client_id, settings.microsoft_client_id);
    EXPECT_EQ(saved.tenant, "common");
  }
  // One request per case, in call order. Both cases start from rt-1, and the first one's body is
  // compared in full, including the form encoding that turns the spaces between scopes into plus
  // signs.
  auto seen = fake_.token_requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/common/oauth2/v2.0/token");
  EXPECT_EQ(seen[0].body,
            "client_id=7c3e0f41-b2d8-4a6e-8f15-c94a60d2e7b3&grant_type=refresh_token&refresh_token=rt-1&scope="
            "https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All+https%3A%2F%2Foutlook.office.com%2FSMTP.Send+"
            "offline_access+openid+email");
  const std::string log = log_text(config());
  EXPECT_NE(log.find("Refreshed sign-in for Work"), std::string::npos);
  // Tokens must stay out of the log, both the old ones and those just received.
  for (std::string secret : {"at-new", "rt-1", "rt-2", "at-old"}) EXPECT_EQ(log.find(secret), std::string::npos);
}

// Three accounts refresh in turn to show where the client id and tenant come from: stored values
// first, then the settings for the account's vendor. The requests are checked by position, so the
// order of the calls must match the order of the checks.
TEST_F(AccessTokenTest, StoredClientIdAndTenantWinOverSettings) {
  Settings settings;
  // The spaces around the values are deliberate test input: the requests below must carry
  // "configured-app" and "contoso" without them.
  settings.microsoft_client_id = " configured-app ";
  settings.microsoft_tenant = " contoso ";
  settings.google_client_id = "google-app";
  ASSERT_TRUE(save_settings(config(), settings).ok());
  fake_.reply_tokens(200, "OK", R"({"access_token":"at-new"})");

  // An expiry of 0 forces a refresh on each of these accounts; with a valid token no request would
  // be sent and there would be nothing to inspect.
  Account stored = oauth_account(Provider::outlook, {"rt", "at", 0, "stored-app", "stored-tenant"});
  ASSERT_TRUE(ensure_access_token(config(), stored, fake_.platform()).ok());
  Account configured = oauth_account(Provider::outlook, {"rt", "at", 0, "", ""});
  ASSERT_TRUE(ensure_access_token(config(), configured, fake_.platform()).ok());
  Account google = oauth_account(Provider::gmail, {"rt", "at", 0, "", ""});
  ASSERT_TRUE(ensure_access_token(config(), google, fake_.platform()).ok());

  auto seen = fake_.token_requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "/stored-tenant/oauth2/v2.0/token");
  EXPECT_TRUE(seen[0].body.starts_with("client_id=stored-app&")) << seen[0].body;
  EXPECT_EQ(seen[1].target, "/contoso/oauth2/v2.0/token");
  EXPECT_TRUE(seen[1].body.starts_with("client_id=configured-app&")) << seen[1].body;
  EXPECT_EQ(seen[2].target, "/token");
  EXPECT_EQ(seen[2].body, "client_id=google-app&grant_type=refresh_token&refresh_token=rt&scope="
                          "https%3A%2F%2Fmail.google.com%2F+email");
  // A Google account is given the tenant too; its requests ignore it.
  EXPECT_EQ(stored_oauth(config(), google).tenant, "contoso");
}

// With no client id stored, configured or carried, no request names an empty one.
TEST_F(AccessTokenTest, ARefreshWithNoClientIdAsksNothing) {
  // A built-in id would serve as the last fallback and the refresh would go out, so the error
  // expected here could not occur in such a build.
  if (!built_in_client_id(OAuthVendor::microsoft).empty()) GTEST_SKIP() << "this build carries a Microsoft id";
  // The token ran out five seconds ago. If it were still valid, ensure_access_token would return
  // it without needing a client id.
  const OAuthSecrets before{"rt-1", "at-old", unix_now() - 5, "", ""};
  Account account = oauth_account(Provider::office365, before);
  const std::string expected =
      "No microsoft OAuth client id is set. Add one in Settings \u2192 Sign-in (register a Desktop app at "
      "https://entra.microsoft.com/#view/Microsoft_AAD_RegisteredApps), or use an app password instead.";
  EXPECT_EQ(ensure_access_token(config(), account, fake_.platform()).error(), expected);
  EXPECT_EQ(scoped_access_token(config(), account, {"https://graph.microsoft.com/Calendars.Read"}, fake_.platform())
                .error(),
            expected);
  EXPECT_TRUE(fake_.requests().empty());
  EXPECT_EQ(stored_oauth(config(), account).access_token, "at-old");
}

// Covers three points of failure. The first two cases stop before any request: one provider has no
// OAuth vendor, and a refresh token of a single space counts as none. The third is refused by the
// platform. That is why exactly one token request is expected at the end, and the stored secrets
// must equal the originals in all three.
TEST_F(AccessTokenTest, FailedRefreshesLeaveTheSecretsAsTheyWere) {
  const OAuthSecrets before{"rt-1", "at-old", unix_now() - 5, "app", "common"};
  struct Case {
    const char* name;
    Provider provider;
    OAuthSecrets secrets;
    std::string expected;
  } cases[] = {
      {"no vendor", Provider::fastmail, before, "this account is not set up for OAuth sign-in"},
      {"no refresh token", Provider::gmail, {" ", "at-old", 0, "app", ""},
       "this account has no saved sign-in \u2014 sign in again"},
      {"refused", Provider::office365, before, "sign-in failed (400 Bad Request): invalid_grant AADSTS70008: expired"},
  };
  fake_.reply_tokens(400, "Bad Request", R"({"error":"invalid_grant","error_description":"AADSTS70008: expired"})");
  for (const Case& c : cases) {
    Account account = oauth_account(c.provider, c.secrets);
    auto token = ensure_access_token(config(), account, fake_.platform());
    ASSERT_FALSE(token.ok()) << c.name;
    EXPECT_EQ(token.error(), c.expected) << c.name;
    EXPECT_EQ(stored_oauth(config(), account), c.secrets) << c.name;
  }
  EXPECT_EQ(fake_.token_requests().size(), 1u);
}

// The mail token has an hour left, yet each scoped call sends a request, since the stored token
// was issued for other scopes. Only a changed refresh token is written back.
TEST_F(AccessTokenTest, ScopedTokensRefreshEveryTimeAndKeepTheMailToken) {
  // Kept in a variable so the final comparison can demand the very same expiry, not just a similar
  // one.
  const std::int64_t expiry = unix_now() + 3600;
  Account account = oauth_account(Provider::office365, {"rt-1", "at-mail", expiry, "app", "common"});
  const std::vector<std::string> scopes = {"https://graph.microsoft.com/Mail.Send", "offline_access"};

  fake_.reply_tokens(200, "OK", R"({"access_token":"at-graph-1","refresh_token":"rt-1"})");
  const std::string file_before = testing::read_file(config() / "accounts.json");
  EXPECT_EQ(scoped_access_token(config(), account, scopes, fake_.platform()).value(), "at-graph-1");
  // The same refresh token back: nothing is saved.
  EXPECT_EQ(testing::read_file(config() / "accounts.json"), file_before);

  fake_.reply_tokens(200, "OK", R"({"access_token":"at-graph-2","refresh_token":"rt-2"})");
  EXPECT_EQ(scoped_access_token(config(), account, scopes, fake_.platform()).value(), "at-graph-2");
  // The new refresh token rt-2 replaces rt-1, while the mail token and its expiry stay. Saving
  // at-graph-2 there would hand mail code a token for the wrong service.
  EXPECT_EQ(stored_oauth(config(), account), (OAuthSecrets{"rt-2", "at-mail", expiry, "app", "common"}));

  auto seen = fake_.token_requests();
  ASSERT_EQ(seen.size(), 2u);
  // The second request still sends rt-1 because the first reply returned that same token; rt-2
  // arrives only with this second reply.
  EXPECT_EQ(seen[1].body,
            "client_id=app&grant_type=refresh_token&refresh_token=rt-1&scope=https%3A%2F%2Fgraph.microsoft.com%2F"
            "Mail.Send+offline_access");
  // Scoped refreshes leave no "Refreshed" line, unlike refreshes of the mail token.
  EXPECT_EQ(log_text(config()).find("Refreshed"), std::string::npos);
}

// The advice follows the platform's error after a blank line. The reply has no error_description,
// so the first part ends at invalid_scope. For a provider without OAuth the message stands alone,
// because signing in again would not help there.
TEST_F(AccessTokenTest, AFailedScopedRefreshAdvisesSigningInAgain) {
  Account account = oauth_account(Provider::office365, {"rt-1", "at-mail", unix_now() + 3600, "app", "common"});
  fake_.reply_tokens(400, "Bad Request", R"({"error":"invalid_scope"})");
  auto token = scoped_access_token(config(), account, {"x"}, fake_.platform());
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error(),
            "sign-in failed (400 Bad Request): invalid_scope\n\nIf this account was signed in before this permission "
            "was granted, open Settings \u2192 Accounts and sign in again.");
  Account other = oauth_account(Provider::yahoo, {"rt-1", "at", 0, "app", ""});
  EXPECT_EQ(scoped_access_token(config(), other, {"x"}, fake_.platform()).error(),
            "this account is not set up for OAuth sign-in");
}

// Two programs find the same account's token expiring at the same moment. The
// platform rotates refresh tokens: a second refresh with the old one would be
// refused, and a late save of older tokens would lose the new ones.
TEST(ConcurrentRefresh, TwoProgramsSendOneRequestAndBothGetTheNewestTokens) {
  IsolatedHome home;
  const std::filesystem::path config = home.config_dir();
  Account account = add_account(config, Provider::office365, OAuthSecrets{"rt-1", "at-old", unix_now() - 10, "app", "common"});
  // Carries the server's address and CA file to the children. They are forked before the server
  // exists, so they cannot inherit these values and must read them later.
  const std::filesystem::path details = home.root() / "platform.txt";

  // The programs start before the stand-in's threads exist, and wait for a go.
  struct Child {
    pid_t pid;
    int go, result;
  };
  std::vector<Child> children;
  for (int i = 0; i < 2; ++i) {
    int go[2], result[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(result), 0);
    // A forked child gets only the calling thread, and a mutex held by another thread at that
    // moment would stay locked in it for good. Forking first avoids this.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      close(result[0]);
      char byte;
      // Blocks until the parent sends its byte, which it does only after the details file is
      // complete. Anything but one byte ends the child with status 2.
      if (read(go[0], &byte, 1) != 1) _exit(2);
      OAuthPlatform platform;
      std::string base, ca;
      std::ifstream(details) >> base >> ca;
      platform.microsoft_login = base;
      platform.ca_file = ca;
      auto token = ensure_access_token(config, account, platform);
      const std::string out = token.ok() ? "ok " + *token : "error " + token.error();
      if (write(result[1], out.data(), out.size()) < 0) _exit(3);
      // Leaves at once, without running destructors. Returning instead would destroy the child's
      // copy of home and let the child carry on with the rest of the test run.
      _exit(0);
    }
    close(go[0]);
    // The parent must give up its write end, or its read loop below would never see the end of the
    // child's output and would hang.
    close(result[1]);
    children.push_back({pid, go[1], result[0]});
  }

  FakePlatform fake;
  fake.on_token([](const peers::HttpRequest&) {
    // Long enough for the other program to arrive while this refresh runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return testing::json_reply(200, "OK", R"({"access_token":"at-new","refresh_token":"rt-2","expires_in":3600})");
  });
  // The temporary stream is closed at the end of this statement, so the file is fully written
  // before any child is told to go. Keep these two lines in this order.
  std::ofstream(details) << fake.base_url() << " " << fake.ca_file().string() << "\n";
  for (const Child& child : children) ASSERT_EQ(write(child.go, "g", 1), 1);

  for (const Child& child : children) {
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = read(child.result, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    // The output is read to its end before the child is waited for. An exit status of 2 means it
    // got no go signal, 3 that it could not write its result.
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.go);
    close(child.result);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(out, "ok at-new");
  }
  // Both children printed at-new, yet only one request arrived, so the other program must have
  // picked up the tokens that the first one saved.
  EXPECT_EQ(fake.token_requests().size(), 1u);
  EXPECT_EQ(stored_oauth(config, account).refresh_token, "rt-2");
  EXPECT_EQ(stored_oauth(config, account).access_token, "at-new");
}

}  // namespace
}  // namespace tovra
