/*
 * Hands out the secret an account signs in with. Both token functions first read the stored
 * secrets without a lock, which settles password accounts and, in ensure_access_token, tokens with
 * enough time left. Otherwise they pass a lambda to with_stored_secrets, which takes the account's
 * lock, reads the secrets again and runs the lambda on them. The lambda picks the client, requests
 * a grant and saves what must be kept before it returns the token. Load, request and save have to
 * stay under that one lock.
 */
#include "oauth/access_token.hpp"

#include <functional>
#include <variant>

#include "common/hex.hpp"
#include "common/sha256.hpp"
#include "oauth/platform.hpp"
#include "oauth/token_request.hpp"
#include "oauth/vendor.hpp"
#include "store/account_store.hpp"
#include "store/log.hpp"
#include "store/replace_file.hpp"

namespace tovra {
namespace {

constexpr std::int64_t kRefreshMargin = 60;
constexpr const char* kNotOAuth = "this account is not set up for OAuth sign-in";
constexpr const char* kSignInAgain =
    "\n\nIf this account was signed in before this permission was granted, open Settings \u2192 Accounts and sign in "
    "again.";

struct Chosen {
  std::string client_id;
  std::string tenant;
};

// The stored client id and tenant, else the configured ones (the tenant for
// both vendors; Google's requests ignore it).
Chosen choose_client(OAuthVendor vendor, const OAuthSecrets& stored, const std::filesystem::path& config_dir) {
  const Settings settings = load_settings(config_dir);
  Chosen chosen;
  // The stored id wins over the settings because a refresh token is valid only for the client it
  // was issued to, so a changed setting must not reach accounts already signed in.
  chosen.client_id =
      stored.client_id.empty() ? resolve_client_id(vendor, configured_client_id(vendor, settings)) : stored.client_id;
  chosen.tenant = stored.tenant.empty() ? resolve_tenant(settings.microsoft_tenant) : stored.tenant;
  return chosen;
}

// std::get throws if the variant holds OAuthSecrets, so callers test for that first. The result
// refers into secrets and must be copied while they live.
const std::string& incoming_password(const Secrets& secrets) { return std::get<PasswordSecrets>(secrets).incoming; }

// Runs refresh under the account's refresh lock, on the secrets as stored
// now: another thread or program may have refreshed, or rotated the refresh
// token, while this one waited. Secrets that have become a password give it.
Result<std::string> with_stored_secrets(const std::filesystem::path& config_dir, const Account& account,
                                        const std::function<Result<std::string>(const OAuthSecrets&)>& refresh) {
  auto lock = FileLock::acquire(refresh_lock_path(config_dir, account.id));
  if (!lock) return std::move(lock).take_error();
  auto secrets = load_account_secrets(config_dir, account.id);
  if (!secrets) return std::move(secrets).take_error();
  if (!std::holds_alternative<OAuthSecrets>(*secrets)) return incoming_password(*secrets);
  return refresh(std::get<OAuthSecrets>(*secrets));
}

}  // namespace

// With now at 1000, a token expiring at 1060 is refreshed and one expiring at 1061 is still used.
bool token_needs_refresh(std::int64_t expires_at, std::int64_t now) { return expires_at <= now + kRefreshMargin; }

std::filesystem::path refresh_lock_path(const std::filesystem::path& config_dir, const std::string& account_id) {
  const std::string digest = sha256(account_id);
  // The same id gives the same name in every process. Two ids whose digests share these 8 bytes
  // would merely wait for each other.
  return config_dir / ("oauth-refresh-" + hex_text(std::string_view(digest).substr(0, 8)) + ".lock");
}

Result<std::string> ensure_access_token(const std::filesystem::path& config_dir, const Account& account,
                                        const OAuthPlatform& platform) {
  auto secrets = load_account_secrets(config_dir, account.id);
  if (!secrets) return std::move(secrets).take_error();
  if (!std::holds_alternative<OAuthSecrets>(*secrets)) return incoming_password(*secrets);
  // This path needs neither the lock nor a known vendor.
  if (!token_needs_refresh(std::get<OAuthSecrets>(*secrets).expires_at, unix_now())) {
    return std::get<OAuthSecrets>(*secrets).access_token;
  }
  const auto vendor = oauth_vendor(account.provider);
  if (!vendor) return fail(FailureKind::refused, kNotOAuth);

  return with_stored_secrets(config_dir, account, [&](const OAuthSecrets& stored) -> Result<std::string> {
    // Tested again under the lock: when two threads both found the token expired, the second sees
    // the first one's new expiry here and returns that token without a request.
    if (!token_needs_refresh(stored.expires_at, unix_now())) return stored.access_token;
    const Chosen chosen = choose_client(*vendor, stored, config_dir);
    if (chosen.client_id.empty()) return fail(FailureKind::refused, missing_client_id_error(*vendor));
    auto grant = refresh_sign_in(stored.refresh_token, chosen.client_id, chosen.tenant, mail_scopes(*vendor),
                                 *vendor, platform);
    if (!grant) return std::move(grant).take_error();
    const OAuthSecrets fresh{grant->refresh_token, grant->access_token, grant->expires_at, chosen.client_id,
                             chosen.tenant};
    // Saved before the token is handed out, since a rotated refresh token that is lost leaves only
    // the replaced one on disk. A failed save therefore fails the call.
    if (auto saved = save_account_secrets(config_dir, account.id, fresh); !saved) return std::move(saved).take_error();
    append_log(config_dir, "Refreshed sign-in for " + account.name);
    return std::move(grant->access_token);
  });
}

Result<std::string> scoped_access_token(const std::filesystem::path& config_dir, const Account& account,
                                        const std::vector<std::string>& scopes, const OAuthPlatform& platform) {
  auto secrets = load_account_secrets(config_dir, account.id);
  if (!secrets) return std::move(secrets).take_error();
  if (!std::holds_alternative<OAuthSecrets>(*secrets)) return ensure_access_token(config_dir, account, platform);
  const auto vendor = oauth_vendor(account.provider);
  if (!vendor) return fail(FailureKind::refused, kNotOAuth);

  // There is no expiry test here: the stored access token was granted for the mail scopes and
  // cannot stand in for one with these scopes.
  return with_stored_secrets(config_dir, account, [&](const OAuthSecrets& stored) -> Result<std::string> {
    const Chosen chosen = choose_client(*vendor, stored, config_dir);
    if (chosen.client_id.empty()) return fail(FailureKind::refused, missing_client_id_error(*vendor));
    auto grant = refresh_sign_in(stored.refresh_token, chosen.client_id, chosen.tenant, scopes, *vendor, platform);
    if (!grant) return fail_again(grant, grant.error() + kSignInAgain);
    // An empty or unchanged refresh token needs no write. After a rotation the stored access token
    // and its expiry are carried over together, so ensure_access_token still judges the mail token
    // by its own expiry.
    if (!grant->refresh_token.empty() && grant->refresh_token != stored.refresh_token) {
      // The scoped token itself is never stored; only the rotated refresh token.
      const OAuthSecrets rotated{grant->refresh_token, stored.access_token, stored.expires_at, chosen.client_id,
                                 chosen.tenant};
      if (auto saved = save_account_secrets(config_dir, account.id, rotated); !saved) {
        return std::move(saved).take_error();
      }
    }
    return std::move(grant->access_token);
  });
}

}  // namespace tovra
