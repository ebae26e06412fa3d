#pragma once
// SHA-256 digests of embedded scripts, in the two spellings the pages need:
// the content-security-policy source and the Subresource Integrity value.

#include <string>
#include <string_view>

namespace tovra::desktop {

// "sha256-" and the standard Base64 of the SHA-256 of the bytes.
std::string integrity_value(std::string_view bytes);

// The same in single quotes, as a script-src source: 'sha256-…'.
std::string script_source(std::string_view bytes);

}  // namespace tovra::desktop
