#include "oauth/url_token.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <openssl/sha.h>

#include "common/base64.hpp"

namespace tovra {
Result<std::string> random_url_token(std::size_t n) {
  std::string bytes(n, '\0');
  std::size_t filled = 0;
  while (filled < n) {
    ssize_t got = getrandom(bytes.data() + filled, n - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("could not draw random bytes: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return base64_encode(bytes, Base64Alphabet::url);
}

std::string sha256_digest(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string pkce_challenge(std::string_view verifier) { return base64_encode(sha256_digest(verifier), Base64Alphabet::url); }

}  // namespace tovra
