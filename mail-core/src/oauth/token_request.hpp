#pragma once
// The one request every OAuth conversation ends in: a form POST to the
// vendor's token endpoint, and the refresh-token grant built on it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "oauth/platform.hpp"
#include "oauth/vendor.hpp"
#include "store/store_io.hpp"  // unix_now

namespace tovra {

// The tokens of one successful reply; kept in memory only.
struct TokenGrant {
  std::string access_token;
  std::string refresh_token;  // empty when the reply had none
  std::int64_t expires_at = 0;  // Unix seconds
  std::optional<std::string> email;  // from the ID token
};

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// When a token with expires_in seconds of life, granted at now, expires: one
// hour for a lifetime of zero or less (or none given).
std::int64_t expiry_from(std::int64_t now, std::int64_t expires_in);

// POSTs pairs, in order, to the vendor's token endpoint (the tenant counts for
// Microsoft only) with a new client limited to the platform's token time-out
// and no user agent. Errors: the HTTP client's text when it cannot be built or
// the body cannot be read; "could not reach the sign-in service: {}"; for a
// refusal explain_sign_in_error of "sign-in failed ({status}): {message}";
// "unexpected sign-in response: {}".
Result<TokenGrant> request_tokens(const FormPairs& pairs, OAuthVendor vendor, std::string_view tenant,
                                  const OAuthPlatform& platform = {});

// The refresh-token grant, asking for scopes when there are any. A reply
// without a new refresh token keeps the one sent. Errors: "this account has no
// saved sign-in — sign in again" for a blank token, else request_tokens'.
Result<TokenGrant> refresh_sign_in(const std::string& refresh_token, const std::string& client_id,
                                   std::string_view tenant, const std::vector<std::string>& scopes,
                                   OAuthVendor vendor, const OAuthPlatform& platform = {});

// Scopes joined by single blanks.
std::string join_scopes(const std::vector<std::string>& scopes);

}  // namespace tovra
