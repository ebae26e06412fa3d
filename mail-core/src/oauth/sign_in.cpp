/*
 * Signs an existing account in through the browser and stores the result. browser_sign_in plans
 * the attempt from the account and settings, has authorize_in_browser obtain a code over a
 * loopback redirect, trades that code for tokens, saves them, and then updates the account record.
 * The redirect URI and the PKCE verifier made for the browser step must reach the token request
 * unchanged, so they travel with the code in Authorized. Each step returns early on failure, and
 * nothing is stored before the token request has succeeded.
 */
#include "oauth/sign_in.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "oauth/access_token.hpp"
#include "oauth/explain.hpp"
#include "oauth/loopback.hpp"
#include "oauth/token_request.hpp"
#include "oauth/url_token.hpp"
#include "store/account_store.hpp"
#include "store/log.hpp"
#include "store/replace_file.hpp"

namespace tovra {
namespace {

// The encoded verifier must keep within PKCE's limits of 43 to 128 characters, so a change here
// has to be checked against the Base64 length.
constexpr std::size_t kVerifierBytes = 48;
constexpr std::size_t kStateBytes = 16;

// Keeps the first position of a scope that is already listed, so the order stays predictable.
void add_once(std::vector<std::string>& scopes, std::string_view scope) {
  if (std::find(scopes.begin(), scopes.end(), scope) == scopes.end()) scopes.emplace_back(scope);
}

// The vendor, not the calendar kind, picks the calendar scope. A Microsoft account with a graph
// calendar gets Calendars.Read, offline_access, Mail.Send; without a calendar it gets Mail.Send,
// offline_access. A Google account without one of the two calendar kinds gets an empty list.
std::vector<std::string> extra_scopes(OAuthVendor vendor, CalendarKind calendar) {
  std::vector<std::string> scopes;
  if (calendar == CalendarKind::caldav || calendar == CalendarKind::graph) {
    if (vendor == OAuthVendor::microsoft) {
      scopes = {std::string(kGraphCalendarsScope), std::string(kOfflineAccessScope)};
    } else {
      scopes = {std::string(kGoogleCalendarReadScope)};
    }
  }
  if (vendor == OAuthVendor::microsoft) {
    add_once(scopes, kGraphSendScope);
    // The calendar branch above may already have added this scope.
    add_once(scopes, kOfflineAccessScope);
  }
  return scopes;
}

// Step 13 on the account as stored now, not as read before the wait: other
// commands may have changed it meanwhile. Only a blank address and the kind
// of sign-in change.
Status mark_signed_in(const std::filesystem::path& config_dir, std::string_view id,
                      const std::optional<std::string>& email) {
  return update_config(config_dir, [&](ConfigFile& config) -> Status {
    for (StoredAccount& stored : config.accounts) {
      if (stored.account.id != id) continue;
      // An address the user has entered is kept even when the ID token names another one.
      if (is_blank(stored.account.email) && email && !email->empty()) stored.account.email = *email;
      stored.account.auth_kind = AuthKind::oauth;
      config.version = 1;
      return {};
    }
    // Reached when the account was removed while the browser was open; its tokens have been saved
    // by then.
    return fail("no account with id " + std::string(id));
  });
}

// What the browser part of a sign-in gives the code exchange.
struct Authorized {
  std::string code;
  std::string redirect_uri;
  std::string verifier;
};

// Opens the listener and the browser and waits for the redirect. The listener
// is closed when this returns, before the code exchange.
Result<Authorized> authorize_in_browser(const SignInPlan& plan, std::string_view login_hint, const UrlOpener& open_url,
                                        const OAuthPlatform& platform, const SignInLimits& limits) {
  // The listener comes first because the redirect URI needs its port, and the port must be
  // listening before the browser can be sent back to it.
  auto listener = LoopbackListener::open();
  if (!listener) return std::move(listener).take_error();
  Authorized authorized;
  authorized.redirect_uri = redirect_uri(plan.vendor, listener->port());
  auto verifier = random_url_token(kVerifierBytes);
  if (!verifier) return std::move(verifier).take_error();
  authorized.verifier = std::move(verifier).value();
  // The same state goes into the URL and into wait_for_redirect, which ties the redirect to this
  // attempt.
  auto state = random_url_token(kStateBytes);
  if (!state) return std::move(state).take_error();
  const std::string url =
      authorize_endpoint(plan.vendor, plan.tenant, platform) + "?" +
      encode_query(authorization_query(plan, authorized.redirect_uri, *state, pkce_challenge(authorized.verifier),
                                       login_hint));
  (void)open_url(url);  // no browser: the wait ends by its limit

  auto redirected = listener->wait_for_redirect(*state, limits.wait, limits.connection_read);
  if (!redirected) return std::move(redirected).take_error();
  // The redirect's text has two roles: the refusal message when refused is set, otherwise the
  // authorization code.
  if (redirected->refused) return fail(explain_sign_in_error(plan.vendor, plan.client_id, redirected->text));
  authorized.code = std::move(redirected->text);
  return authorized;
}

}  // namespace

Result<SignInPlan> plan_sign_in(const Account& account, const Settings& settings) {
  const auto vendor = oauth_vendor(account.provider);
  if (!vendor) return fail("this provider doesn't use OAuth \u2014 use a password or app password");
  SignInPlan plan;
  plan.vendor = *vendor;
  plan.client_id = resolve_client_id(*vendor, configured_client_id(*vendor, settings));
  if (*vendor == OAuthVendor::microsoft) plan.tenant = resolve_tenant(settings.microsoft_tenant);
  plan.extra_scopes = extra_scopes(*vendor, account.calendar.kind);
  // Checked after resolution, so a blank setting fails only when the build carries no id for the
  // vendor either.
  if (is_blank(plan.client_id)) return fail(missing_client_id_error(*vendor));
  return plan;
}

// The text has no path or trailing slash. It is sent in both the authorization URL and the code
// exchange, and the vendor compares the two.
std::string redirect_uri(OAuthVendor vendor, std::uint16_t port) {
  return std::string("http://") + (vendor == OAuthVendor::google ? "127.0.0.1" : "localhost") + ":" +
         std::to_string(port);
}

// Values are left unencoded here; the caller passes the pairs through encode_query.
QueryPairs authorization_query(const SignInPlan& plan, const std::string& redirect, const std::string& state,
                               const std::string& challenge, std::string_view login_hint) {
  std::vector<std::string> scopes = mail_scopes(plan.vendor);
  // The user consents to mail and extra scopes in one visit, although the code exchange asks for
  // the mail scopes alone.
  scopes.insert(scopes.end(), plan.extra_scopes.begin(), plan.extra_scopes.end());
  QueryPairs pairs = {{"client_id", plan.client_id},  {"response_type", "code"},
                      {"redirect_uri", redirect},     {"scope", join_scopes(scopes)},
                      {"state", state},               {"code_challenge", challenge},
                      {"code_challenge_method", "S256"}};
  // Google returns a refresh token only for offline access, and for a repeated sign-in only when
  // consent is asked again. Microsoft uses the offline_access scope for this instead.
  if (plan.vendor == OAuthVendor::google) {
    pairs.emplace_back("access_type", "offline");
    pairs.emplace_back("prompt", "consent");
  }
  if (!is_blank(login_hint)) pairs.emplace_back("login_hint", std::string(login_hint));
  return pairs;
}

Result<std::optional<std::string>> browser_sign_in(const std::filesystem::path& config_dir,
                                                    std::string_view account_id, std::string_view login_hint,
                                                    const UrlOpener& open_url, const OAuthPlatform& platform,
                                                    const SignInLimits& limits) {
  auto account = find_account(config_dir, account_id);
  if (!account) return std::move(account).take_error();
  auto plan = plan_sign_in(*account, load_settings(config_dir));
  if (!plan) return std::move(plan).take_error();

  // Blocks until the redirect arrives or the wait limit passes. No lock is held meanwhile.
  auto authorized = authorize_in_browser(*plan, login_hint, open_url, platform, limits);
  if (!authorized) return std::move(authorized).take_error();

  FormPairs exchange = {{"client_id", plan->client_id},
                        {"grant_type", "authorization_code"},
                        {"code", authorized->code},
                        {"redirect_uri", authorized->redirect_uri},
                        {"code_verifier", authorized->verifier}};
  // A Microsoft access token serves one resource, so the Graph scopes consented to above can't be
  // mixed with the Outlook mail scopes here.
  if (plan->vendor == OAuthVendor::microsoft) exchange.emplace_back("scope", join_scopes(mail_scopes(plan->vendor)));
  auto grant = request_tokens(exchange, plan->vendor, plan->tenant, platform);
  if (!grant) return std::move(grant).take_error();

  {
    // A refresh running now with the old tokens must not save them over these.
    auto lock = FileLock::acquire(refresh_lock_path(config_dir, account->id));
    if (!lock) return std::move(lock).take_error();
    // The initializers go by position, and the refresh token comes before the access token. The
    // client id and tenant are stored as resolved for this attempt, since a refresh token belongs
    // to the client it was issued to.
    const OAuthSecrets secrets{grant->refresh_token, grant->access_token, grant->expires_at, plan->client_id,
                               plan->tenant};
    if (auto saved = save_account_secrets(config_dir, account->id, secrets); !saved) {
      return std::move(saved).take_error();
    }
  }
  // Runs after the tokens are saved, so a failed save leaves the account's kind of sign-in as it
  // was. The refresh lock is already released here.
  if (auto marked = mark_signed_in(config_dir, account->id, grant->email); !marked) {
    return std::move(marked).take_error();
  }
  append_log(config_dir, "Signed in with " + std::string(vendor_word(plan->vendor)));
  // The address is returned even when the account kept its own.
  return grant->email;
}

}  // namespace tovra
