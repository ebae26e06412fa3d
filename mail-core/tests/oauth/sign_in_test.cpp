// The browser sign-in end to end: a stand-in identity platform on local HTTPS,
// a browser that follows the authorization URL, and the real loopback listener.

#include <gtest/gtest.h>

#include <atomic>

#include "fake_browser.hpp"
#include "fake_platform.hpp"
#include "net/http/form.hpp"
#include "common/base64.hpp"
#include "oauth/sign_in.hpp"
#include "oauth/sign_in_page.hpp"
#include "oauth/token_request.hpp"
#include "oauth/url_token.hpp"
#include "store/account_store.hpp"
#include "store/log.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using testing::FakeBrowser;
using testing::FakePlatform;
using Query = std::map<std::string, std::string>;

// Percent-encoded as it appears in the authorization URL: a blank between scopes is %20 and a
// slash is %2F. The Microsoft test puts the calendar and Mail.Send scopes right behind it, so
// offline_access appears twice in the full list.
constexpr const char* kMicrosoftScopes =
    "https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All%20https%3A%2F%2Foutlook.office.com%2FSMTP.Send%20"
    "offline_access%20openid%20email";

// Only the middle segment carries meaning: base64url JSON with the email claim. The outer "h" and
// "s" just give the token its three parts. The address goes into the JSON unescaped, so it must
// hold no quote or backslash.
std::string id_token_for(std::string_view email) {
  return "h." + base64_encode(R"({"email":")" + std::string(email) + R"("})", Base64Alphabet::url) + ".s";
}

// A substring check, for tests that care which message was shown and not about the full reply
// around it.
bool shows(const std::string& page, std::string_view message) { return page.find(message) != std::string::npos; }

// The redirect a platform sends back: the redirect URI with a query.
FakePlatform::AuthorizeHandler redirect_with(std::function<std::string(const Query&)> query) {
  // The inner query function is captured by value, because the handler runs long after this call
  // has returned. The query text is appended as it is, so each test must percent-encode its own
  // values; at() throws if the request had no redirect_uri.
  return [query](const Query& q) { return q.at("redirect_uri") + "?" + query(q); };
}

// Runs browser_sign_in against a local platform, with a settings and account folder of its own for
// each test. A test saves client ids, adds an account, sets what the platform answers to the
// authorization request and to the token request, and then signs in with a scripted browser.
// Afterwards it looks at what each side saw: the URL opened, the pages the browser got, the token
// requests, and the account and secrets on disk.
class SignInTest : public ::testing::Test {
 protected:
  // The default token reply is a full grant with both tokens, an hour of lifetime and an address.
  // Tests that need another answer call reply_tokens again, which replaces this one.
  SignInTest() {
    fake_.reply_tokens(200, "OK",
                       R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600,"id_token":")" +
                           id_token_for("ann@example.com") + R"("})");
  }
  std::filesystem::path config() const { return home_.config_dir(); }

  // The account starts with password secrets, so a finished sign-in has to swap them for OAuth
  // ones and a failed one can be told by their still being there. The email is empty by default,
  // which leaves room for the address from the ID token.
  Account add(Provider provider, CalendarKind calendar = CalendarKind::none, std::string email = "") {
    Account account;
    account.name = "Mine";
    account.email = std::move(email);
    account.provider = provider;
    account.calendar.kind = calendar;
    auto saved = upsert_account(config(), account, PasswordSecrets{"pw", "pw"});
    // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(saved.ok());
    return saved.value();
  }
  static constexpr const char* kMicrosoftApp = "7c3e0f41-b2d8-4a6e-8f15-c94a60d2e7b3";
  // Each call writes a whole new Settings, so anything set by an earlier call is gone. The
  // Microsoft id has a default, so Google tests need to pass only their own id. A failed ASSERT
  // here leaves this helper, not the calling test.
  void set_client_ids(std::string google, std::string tenant = "", std::string microsoft = kMicrosoftApp) {
    Settings settings;
    settings.google_client_id = std::move(google);
    settings.microsoft_tenant = std::move(tenant);
    settings.microsoft_client_id = std::move(microsoft);
    ASSERT_TRUE(save_settings(config(), settings).ok());
  }
  // The first limit covers the whole sign-in, the second a single connection to the listener.
  Result<std::optional<std::string>> sign_in(const Account& account, FakeBrowser& browser, std::string hint = "",
                                             SignInLimits limits = {std::chrono::seconds(15), std::chrono::seconds(10)}) {
    // This blocks until the sign-in has ended one way or the other; browser.finish() then comes
    // before the test reads any pages.
    auto result = browser_sign_in(config(), account.id, hint, browser.opener(), fake_.platform(), limits);
    browser.finish();
    return result;
  }
  // The sign-in changed nothing on disk.
  void expect_untouched(const Account& account) {
    // Comparing the whole account also covers the email and the auth kind, the two fields a
    // successful sign-in changes.
    EXPECT_EQ(find_account(config(), account.id).value(), account);
    EXPECT_TRUE(std::holds_alternative<PasswordSecrets>(load_account_secrets(config(), account.id).value()));
  }
  std::vector<peers::HttpRequest> authorize_requests() const {
    std::vector<peers::HttpRequest> out;
    for (auto& r : fake_.requests()) {
      if (r.method == "GET") out.push_back(r);
    }
    return out;
  }

  // The test framework builds a new fixture for every test, so accounts and settings never carry
  // over from one test to the next.
  testing::IsolatedHome home_;
  FakePlatform fake_;
};

// Enough wherever the first redirect settles the outcome; tests that need several requests in a
// set order write their own script.
FakeBrowser::Script follow_once() {
  return [](FakeBrowser& b, const std::string& url) { b.visit(url); };
}

TEST_F(SignInTest, GoogleEndToEnd) {
  set_client_ids("g-app.apps.googleusercontent.com");
  const Account account = add(Provider::gmail, CalendarKind::caldav);
  // The code arrives escaped: in "a+b%2Bc" the plus stands for a blank and %2B for a plus, so the
  // sign-in must read it as "a b+c". The extra scope parameter must do no harm.
  fake_.on_authorize(redirect_with([](const Query& q) { return "state=" + q.at("state") + "&code=a+b%2Bc&scope=x"; }));
  FakeBrowser browser(fake_.ca_file(), follow_once());

  // The hint has blanks around it on purpose. They come back as %20 in login_hint below, so a hint
  // is sent as typed, while the returned address comes from the ID token and has none.
  auto result = sign_in(account, browser, "  ann@example.com ");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "ann@example.com");

  // The authorization URL, its query in order.
  ASSERT_EQ(browser.opened().size(), 1u);
  const std::string url = browser.opened()[0];
  // State, challenge and port differ on every run, so they are read back from the URL and then put
  // into the expected text.
  const Query query = parse_query(testing::query_of(url));
  const std::string state = query.at("state"), challenge = query.at("code_challenge");
  // 16 random bytes are 128 bits; at 6 bits a character that makes 22 characters without padding.
  EXPECT_EQ(state.size(), 22u);
  // The challenge is a SHA-256 hash: 32 bytes are 256 bits, which makes 43 characters without
  // padding.
  EXPECT_EQ(challenge.size(), 43u);
  const std::string port = std::to_string(FakeBrowser::listener_port(url));
  // Comparing the full text pins the order of the parameters as well as their values. A blank is
  // %20 here, while the form body of the token request writes it as a plus.
  EXPECT_EQ(url, fake_.base_url() +
                     "/o/oauth2/v2/auth?client_id=g-app.apps.googleusercontent.com&response_type=code&redirect_uri="
                     "http%3A%2F%2F127.0.0.1%3A" +
                     port +
                     "&scope=https%3A%2F%2Fmail.google.com%2F%20email%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2F"
                     "calendar.readonly&state=" +
                     state + "&code_challenge=" + challenge +
                     "&code_challenge_method=S256&access_type=offline&prompt=consent&login_hint=%20%20ann%40example."
                     "com%20");

  // The code exchange: the code decoded, the verifier behind the challenge.
  auto tokens = fake_.token_requests();
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].target, "/token");
  const Query form = parse_query(tokens[0].body);
  const std::string verifier = form.at("code_verifier");
  // 48 random bytes fill exactly 64 characters, as 384 bits divide evenly by 6.
  EXPECT_EQ(verifier.size(), 64u);
  // The platform saw only the challenge at first. Hashing the verifier sent now must give that
  // same value, or a real platform would refuse the code.
  EXPECT_EQ(pkce_challenge(verifier), challenge);
  // The decoded code is encoded afresh for the form, and the redirect URI has to be the one from
  // the authorization URL, port included. Google's exchange sends no scope.
  EXPECT_EQ(tokens[0].body, http::form_urlencoded({{"client_id", "g-app.apps.googleusercontent.com"},
                                                   {"grant_type", "authorization_code"},
                                                   {"code", "a b+c"},
                                                   {"redirect_uri", "http://127.0.0.1:" + port},
                                                   {"code_verifier", verifier}}));

  ASSERT_EQ(browser.pages().size(), 1u);
  // Equality, not a search: the browser must get the complete reply for this page.
  EXPECT_EQ(browser.pages()[0], sign_in_page(kPageSignedIn));

  // std::get throws if the account still holds password secrets, so this line also proves that
  // their kind has changed.
  auto secrets = std::get<OAuthSecrets>(load_account_secrets(config(), account.id).value());
  EXPECT_EQ(secrets.refresh_token, "rt-1");
  EXPECT_EQ(secrets.access_token, "at-1");
  // The grant lasts 3600 seconds; the 100 seconds of slack cover the time the test itself takes.
  EXPECT_GT(secrets.expires_at, unix_now() + 3500);
  EXPECT_EQ(secrets.client_id, "g-app.apps.googleusercontent.com");
  EXPECT_EQ(secrets.tenant, "");
  Account saved = find_account(config(), account.id).value();
  // The account was added without an email, so this one was filled in from the ID token.
  EXPECT_EQ(saved.email, "ann@example.com");
  EXPECT_EQ(saved.auth_kind, AuthKind::oauth);
  const std::string log = testing::read_file(resolve_log_path(config()));
  EXPECT_NE(log.find("Signed in with google"), std::string::npos);
  // Neither the tokens, the decoded code nor the verifier may reach the log. The c_str() call is
  // needed because all items of the braced list must have one type, here const char*.
  for (std::string secret : {"at-1", "rt-1", "a b+c", verifier.c_str()}) EXPECT_EQ(log.find(secret), std::string::npos);
}

TEST_F(SignInTest, MicrosoftWithGraphCalendar) {
  // The blanks around the tenant are deliberate: the URL, the token path and the stored secrets
  // below all show it trimmed.
  set_client_ids("", " contoso ");
  const Account account = add(Provider::office365, CalendarKind::graph, "me@work.example");
  // This grant has no refresh token, and its address differs from the account's, to show which of
  // the two is kept.
  fake_.reply_tokens(200, "OK", R"({"access_token":"at-1","id_token":")" + id_token_for("other@work.example") + R"("})");
  fake_.on_authorize(redirect_with([](const Query& q) { return "code=c-1&state=" + q.at("state"); }));
  FakeBrowser browser(fake_.ca_file(), follow_once());

  // A hint of nothing but blanks counts as no hint, so the URL expected below ends without
  // login_hint.
  auto result = sign_in(account, browser, " \t ");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "other@work.example");

  const std::string url = browser.opened().at(0);
  const std::string port = std::to_string(FakeBrowser::listener_port(url));
  const Query query = parse_query(testing::query_of(url));
  EXPECT_EQ(url, fake_.base_url() +
                     "/contoso/oauth2/v2.0/authorize?client_id=7c3e0f41-b2d8-4a6e-8f15-c94a60d2e7b3&response_type="
                     "code&redirect_uri=http%3A%2F%2Flocalhost%3A" +
                     port + "&scope=" + kMicrosoftScopes +
                     "%20https%3A%2F%2Fgraph.microsoft.com%2FCalendars.Read%20offline_access%20https%3A%2F%2Fgraph."
                     "microsoft.com%2FMail.Send&state=" +
                     query.at("state") + "&code_challenge=" + query.at("code_challenge") +
                     "&code_challenge_method=S256");

  auto tokens = fake_.token_requests();
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].target, "/contoso/oauth2/v2.0/token");
  const Query form = parse_query(tokens[0].body);
  // The exchange names its scopes again, but only the mail ones; the Graph scopes asked for in the
  // authorization URL are left out.
  EXPECT_EQ(tokens[0].body, http::form_urlencoded({{"client_id", kMicrosoftApp},
                                                   {"grant_type", "authorization_code"},
                                                   {"code", "c-1"},
                                                   {"redirect_uri", "http://localhost:" + port},
                                                   {"code_verifier", form.at("code_verifier")},
                                                   {"scope", join_scopes(mail_scopes(OAuthVendor::microsoft))}}));

  // The address already set stays; a grant without a refresh token stores an empty one.
  EXPECT_EQ(find_account(config(), account.id)->email, "me@work.example");
  auto secrets = std::get<OAuthSecrets>(load_account_secrets(config(), account.id).value());
  EXPECT_EQ(secrets.refresh_token, "");
  EXPECT_EQ(secrets.client_id, kMicrosoftApp);
  // The tenant is kept with the secrets in its trimmed form, the same text that was used in the
  // URLs.
  EXPECT_EQ(secrets.tenant, "contoso");
}

// Calls plan_sign_in directly, so no browser, listener or saved settings are involved.
TEST_F(SignInTest, MicrosoftScopesWithoutCalendar) {
  const Account account = add(Provider::outlook, CalendarKind::ics);
  Settings settings;
  settings.microsoft_client_id = kMicrosoftApp;
  auto plan = plan_sign_in(account, settings);
  ASSERT_TRUE(plan.ok()) << plan.error();
  // A calendar of kind ics adds no Graph calendar scope, but Mail.Send is still asked for. As with
  // the Graph calendar, offline_access comes right after the first Graph scope and appears once in
  // this list.
  EXPECT_EQ(plan->extra_scopes, (std::vector<std::string>{"https://graph.microsoft.com/Mail.Send", "offline_access"}));
  // With no tenant in the settings the plan falls back to "common".
  EXPECT_EQ(plan->tenant, "common");
}

// Requests that cannot complete the sign-in each get a page of their own, and the listener goes on
// waiting until one brings both the right state and a code.
TEST_F(SignInTest, OtherRequestsKeepTheWaitGoing) {
  set_client_ids("g-app");
  const Account account = add(Provider::gmail);
  // Atomic because the handler counts on the platform's side while this test's thread is blocked
  // in sign_in.
  std::atomic<int> visits = 0;
  fake_.on_authorize(redirect_with([&](const Query& q) {
    // First the platform comes back with the state but no code.
    return ++visits == 1 ? "state=" + q.at("state") : "state=" + q.at("state") + "&code=c-2";
  }));
  FakeBrowser browser(fake_.ca_file(), [](FakeBrowser& b, const std::string& url) {
    const auto port = FakeBrowser::listener_port(url);
    // The order of these five requests fixes the order of the pages checked below. This one has
    // neither state nor code and is told to wait; the bare line ends after it are not a request at
    // all and get the "unexpected" page.
    b.send_raw(port, "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    b.send_raw(port, "\r\n\r\n");
    b.send_raw(port, "GET /?state=");  // cut short: the browser hung up
    // The first visit returns with the right state but no code, so the wait goes on; the second
    // one brings code c-2 and ends it.
    b.visit(url);
    b.visit(url);
  });

  auto result = sign_in(account, browser);
  ASSERT_TRUE(result.ok()) << result.error();
  auto pages = browser.pages();
  ASSERT_EQ(pages.size(), 5u);
  // Even a stray request is answered with status 200, with the outcome told only in the page.
  EXPECT_TRUE(pages[0].starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(shows(pages[0], kPageWaiting));
  EXPECT_TRUE(shows(pages[1], kPageUnexpected));
  EXPECT_TRUE(shows(pages[2], kPageNotVerified));
  EXPECT_TRUE(shows(pages[3], kPageWaiting));
  EXPECT_TRUE(shows(pages[4], kPageSignedIn));
  // Only the code from the second visit may be exchanged.
  EXPECT_EQ(parse_query(fake_.token_requests().at(0).body).at("code"), "c-2");
}

// A code counts only when its state matches in full; a near miss neither ends the sign-in nor
// spoils it for the real redirect that follows.
TEST_F(SignInTest, ARedirectWithAnotherStateIsIgnored) {
  set_client_ids("g-app");
  const Account account = add(Provider::gmail);
  std::atomic<int> visits = 0;
  fake_.on_authorize(redirect_with([&](const Query& q) {
    std::string state = q.at("state");
    if (++visits == 1) {
      // An A becomes B and anything else becomes A, so the last character always changes while the
      // length stays the same. A check of the length or of a prefix would let this state through.
      state.back() = state.back() == 'A' ? 'B' : 'A';  // one character off
      return "code=forged&state=" + state;
    }
    return "code=real&state=" + state;
  }));
  FakeBrowser browser(fake_.ca_file(), [](FakeBrowser& b, const std::string& url) {
    b.visit(url);
    b.visit(url);
  });

  auto result = sign_in(account, browser);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(browser.pages().at(0), sign_in_page(kPageNotVerified));
  EXPECT_EQ(browser.pages().at(1), sign_in_page(kPageSignedIn));
  auto tokens = fake_.token_requests();
  // A single token request shows that the forged code was never sent to the platform.
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(parse_query(tokens[0].body).at("code"), "real");
}

// An error redirect needs the right state just as a code does. Without it the error is ignored and
// the wait runs to its end; with it the sign-in stops at once with the platform's error.
TEST_F(SignInTest, ErrorRedirects) {
  struct Case {
    const char* name;
    Provider provider;
    std::function<std::string(const Query&)> query;
    std::string_view page;
    std::string expected;
  } cases[] = {
      {"without the state: ignored until the time runs out", Provider::gmail,
       [](const Query&) { return std::string("error=access_denied"); }, kPageNotVerified,
       "sign-in state did not match \u2014 start again"},
      {"with a wrong state: ignored", Provider::gmail,
       [](const Query&) { return std::string("error=access_denied&state=nope"); }, kPageNotVerified,
       "sign-in state did not match \u2014 start again"},
      {"with the state: cancelled", Provider::gmail,
       [](const Query& q) { return "error=access_denied&state=" + q.at("state"); }, kPageCancelled,
       "sign-in refused: access_denied"},
      {"Microsoft consent", Provider::office365,
       [](const Query& q) {
         // The description decodes to "AADSTS65001: needs approval". Such a consent error is
         // turned into advice with an administrator link, which carries the Microsoft client id
         // from the settings.
         return "error=consent_required&error_description=AADSTS65001%3A+needs+approval&state=" + q.at("state");
       },
       kPageCancelled,
       "Your organisation needs an administrator to approve Tovra Email before it can open this mailbox. It is a "
       "one-off approval that covers everyone. Send an IT administrator this link:\n\n"
       "https://login.microsoftonline.com/organizations/adminconsent?client_id=7c3e0f41-b2d8-4a6e-8f15-c94a60d2e7b3"},
  };
  // Sets the Google id and, through the default argument, the Microsoft id that the last case
  // needs.
  set_client_ids("g-app");
  for (const Case& c : cases) {
    // Every case gets a new account, so what one case does cannot hide or cause a change in the
    // next.
    const Account account = add(c.provider);
    fake_.on_authorize(redirect_with(c.query));
    FakeBrowser browser(fake_.ca_file(), follow_once());
    // The two ignored cases wait out the full 10 seconds. Their error then speaks of the state and
    // not of a browser that never came back, since a redirect did arrive.
    auto result = sign_in(account, browser, "", {std::chrono::seconds(10), std::chrono::seconds(10)});
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
    ASSERT_EQ(browser.pages().size(), 1u) << c.name;
    EXPECT_EQ(browser.pages()[0], sign_in_page(c.page)) << c.name;
    expect_untouched(account);
  }
  // Checked once after the loop: none of the cases may lead to a token request.
  EXPECT_TRUE(fake_.token_requests().empty());
}

// Connections that are opened and then say nothing must not block the one that carries the
// redirect.
TEST_F(SignInTest, IdleConnectionsDoNotHoldUpTheRedirect) {
  set_client_ids("g-app");
  const Account account = add(Provider::gmail);
  fake_.on_authorize(redirect_with([](const Query& q) { return "code=c&state=" + q.at("state"); }));
  FakeBrowser browser(fake_.ca_file(), [](FakeBrowser& b, const std::string& url) {
    const auto port = FakeBrowser::listener_port(url);
    // Both idle connections are opened before the visit, so a listener that served one connection
    // at a time would be stuck on them when the redirect comes.
    b.open_idle(port);
    b.open_idle(port);
    b.visit(url);
  });
  // Each connection may take far longer than the whole sign-in: only serving
  // them side by side lets the redirect through in time.
  auto result = sign_in(account, browser, "", {std::chrono::seconds(8), std::chrono::seconds(600)});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(browser.pages().at(0), sign_in_page(kPageSignedIn));
}

TEST_F(SignInTest, NoBrowserEndsByTheTimeLimit) {
  set_client_ids("g-app");
  const Account account = add(Provider::gmail);
  int opened = 0;
  // A failing opener does not end the sign-in. The wait goes on to its limit, one second here, and
  // the error reports the time-out, not the opener's "no default browser".
  UrlOpener no_browser = [&](const std::string&) -> Status {
    ++opened;
    return fail("no default browser");
  };
  auto result = browser_sign_in(config(), account.id, "", no_browser, fake_.platform(),
                                {std::chrono::milliseconds(1000), std::chrono::seconds(10)});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "sign-in timed out \u2014 the browser never came back");
  // The URL is handed over once; the failure is not followed by another try.
  EXPECT_EQ(opened, 1);
  expect_untouched(account);
}

// Settings and accounts are checked first, so a sign-in that cannot work ends before a browser is
// opened or the platform is contacted. No client ids are saved here, which is what the first
// checks rely on.
TEST_F(SignInTest, ChecksBeforeAnySocketIsOpened) {
  const Account google = add(Provider::gmail);
  const Account microsoft = add(Provider::office365);
  const Account yahoo = add(Provider::yahoo);
  int opened = 0;
  UrlOpener counting = [&](const std::string&) -> Status {
    ++opened;
    return {};
  };
  // Leaves the limits at their defaults, as each of these calls should return without waiting.
  auto run = [&](std::string_view id) { return browser_sign_in(config(), id, "", counting, fake_.platform()); };
  EXPECT_EQ(run(google.id).error(),
            "No google OAuth client id is set. Add one in Settings \u2192 Sign-in (register a Desktop app at "
            "https://console.cloud.google.com/apis/credentials), or use an app password instead.");
  // The program registers no Microsoft client of its own either.
  if (built_in_client_id(OAuthVendor::microsoft).empty()) {
    EXPECT_EQ(run(microsoft.id).error(),
              "No microsoft OAuth client id is set. Add one in Settings \u2192 Sign-in (register a Desktop app at "
              "https://entra.microsoft.com/#view/Microsoft_AAD_RegisteredApps), or use an app password instead.");
  }
  // Yahoo is refused for its kind of provider, with no mention of a missing client id.
  EXPECT_EQ(run(yahoo.id).error(), "this provider doesn't use OAuth \u2014 use a password or app password");
  EXPECT_EQ(run("acct_missing").error(), "no account with id acct_missing");
  // Together these two checks cover all the runs above: no URL was handed out and no request
  // reached the platform.
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(fake_.requests().empty());
}

// The redirect succeeds but the platform refuses the code, so the account must keep its password
// secrets and its empty email.
TEST_F(SignInTest, AFailedExchangeStoresNothing) {
  set_client_ids("g-app");
  const Account account = add(Provider::gmail);
  fake_.reply_tokens(400, "Bad Request", R"({"error":"invalid_grant","error_description":"Bad Request"})");
  fake_.on_authorize(redirect_with([](const Query& q) { return "code=c&state=" + q.at("state"); }));
  FakeBrowser browser(fake_.ca_file(), follow_once());
  auto result = sign_in(account, browser);
  ASSERT_FALSE(result.ok());
  // The error joins the status, the platform's code and its description, in that order.
  EXPECT_EQ(result.error(), "sign-in failed (400 Bad Request): invalid_grant Bad Request");
  // The browser was told before the exchange.
  EXPECT_EQ(browser.pages().at(0), sign_in_page(kPageSignedIn));
  expect_untouched(account);
}

}  // namespace
}  // namespace tovra
