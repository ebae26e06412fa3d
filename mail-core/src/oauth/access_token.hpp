#pragma once
// An account's login secret: the stored password, or an OAuth access token
// refreshed and saved shortly before it expires; and access tokens for extra
// scopes.
//
// Refreshes of one account are serialised, across threads and both programs,
// by a lock file per account: whoever holds it reads the stored secrets again
// before refreshing, so a platform that rotates refresh tokens never gets one
// that was already replaced, and no newer tokens are overwritten by older ones.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "oauth/platform.hpp"
#include "store/records.hpp"

namespace tovra {

// True when a token expiring at expires_at has 60 seconds or less left at now.
bool token_needs_refresh(std::int64_t expires_at, std::int64_t now);

// The secret the account's connections sign in with: the incoming password
// (empty when nothing is stored) or the OAuth access token, refreshed with the
// vendor's mail scopes and saved when it is about to expire ("Refreshed
// sign-in for {name}" is logged). Errors: load_account_secrets', "this account
// is not set up for OAuth sign-in", refresh_sign_in's, save_account_secrets'.
Result<std::string> ensure_access_token(const std::filesystem::path& config_dir, const Account& account,
                                        const OAuthPlatform& platform = {});

// An access token for scopes, from a refresh grant on every call; never
// stored. A rotated refresh token is saved. A password account gets its
// password. A failed refresh adds the advice to sign in again.
Result<std::string> scoped_access_token(const std::filesystem::path& config_dir, const Account& account,
                                        const std::vector<std::string>& scopes, const OAuthPlatform& platform = {});

// The lock file serialising one account's refreshes and sign-ins; named after
// a digest of the id, so no id can reach outside the configuration directory.
std::filesystem::path refresh_lock_path(const std::filesystem::path& config_dir, const std::string& account_id);

}  // namespace tovra
