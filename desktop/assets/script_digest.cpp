/*
 * Hashes the bytes, encodes the digest as text and adds the prefix, with script_source quoting the
 * result of integrity_value.
 */
#include "assets/script_digest.hpp"

#include "common/base64.hpp"
#include "common/sha256.hpp"

namespace tovra::desktop {

std::string integrity_value(std::string_view bytes) {
  return "sha256-" + base64_encode(sha256(bytes));
}

std::string script_source(std::string_view bytes) { return "'" + integrity_value(bytes) + "'"; }

}  // namespace tovra::desktop
