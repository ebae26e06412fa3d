#pragma once
// The random texts and PKCE challenge of a sign-in, in URL-safe Base64
// without padding.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra {

// n bytes from the operating system's random source, base64url-encoded
// (48 bytes give 64 characters, 16 give 22).
Result<std::string> random_url_token(std::size_t n);

// The S256 code challenge: base64url of the SHA-256 of the verifier's bytes.
std::string pkce_challenge(std::string_view verifier);

}  // namespace tovra
