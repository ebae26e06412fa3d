#include "assets/script_digest.hpp"

#include <openssl/sha.h>

#include "common/base64.hpp"

namespace tovra::desktop {

std::string integrity_value(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return "sha256-" + base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string script_source(std::string_view bytes) { return "'" + integrity_value(bytes) + "'"; }

}  // namespace tovra::desktop
