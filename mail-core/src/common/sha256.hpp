#pragma once
// SHA-256 on GNU Nettle: PKCE challenges, names derived from ids, script
// digests. Nettle is small and starts at once; libcrypto's first digest costs
// more than a cached command's whole run.

#include <string>
#include <string_view>

namespace tovra {

// The 32 bytes of the SHA-256 digest of bytes.
std::string sha256(std::string_view bytes);

}  // namespace tovra
