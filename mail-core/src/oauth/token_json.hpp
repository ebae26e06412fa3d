#pragma once
// The bodies of token-endpoint replies, and the address in an ID token.
//
// Reader errors name what is wrong and where, never the values: a reply body
// may hold tokens, and error texts reach the user and the log.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra {

// A successful reply.
struct TokenResponse {
  std::string access_token;  // required
  std::string refresh_token;
  std::int64_t expires_in = 0;
  std::string id_token;
};

// A refused request.
struct TokenError {
  std::string error;
  std::string error_description;
};

Result<TokenResponse> read_token_response(std::string_view body);
Result<TokenError> read_token_error(std::string_view body);

// The "email" claim of the token's payload or, only when that claim is
// absent, "preferred_username"; nothing when the payload cannot be read or
// the claim taken is not a text. The signature is not checked: the address
// only fills a blank account field.
std::optional<std::string> id_token_email(std::string_view id_token);

}  // namespace tovra
