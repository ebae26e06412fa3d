/*
 * Produces the random texts and the PKCE challenge as Base64 that needs no escaping in a URL.
 */
#include "oauth/url_token.hpp"

#include <cstdint>

#include "common/base64.hpp"
#include "common/random_bytes.hpp"
#include "common/sha256.hpp"

namespace tovra {
Result<std::string> random_url_token(std::size_t n) {
  std::string bytes(n, '\0');
  Status drawn = fill_random({reinterpret_cast<std::uint8_t*>(bytes.data()), n});
  if (!drawn) return std::move(drawn).take_error();
  return base64_encode(bytes, Base64Alphabet::url);
}

// Hashes the verifier's encoded text, exactly as code_verifier sends it later, not the random
// bytes behind it.
std::string pkce_challenge(std::string_view verifier) { return base64_encode(sha256(verifier), Base64Alphabet::url); }

}  // namespace tovra
