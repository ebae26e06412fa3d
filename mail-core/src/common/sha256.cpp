/*
 * Hashes all the bytes in one go with Nettle and returns the raw digest, not hexadecimal text, in
 * a string.
 */
#include "common/sha256.hpp"

#include <nettle/sha2.h>

#include <cstdint>

namespace tovra {

std::string sha256(std::string_view bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::string digest(SHA256_DIGEST_SIZE, '\0');
  sha256_digest(&context, digest.size(), reinterpret_cast<std::uint8_t*>(digest.data()));
  return digest;
}

}  // namespace tovra
