#pragma once
// Standard reason phrases of HTTP status codes, for the texts that report a
// refused request.

#include <string>
#include <string_view>

namespace tovra::http {

// The standard phrase ("Not Found"), or empty for a code without one.
std::string_view reason_phrase(int status);

// The status as "404 Not Found", or "599 <unknown status code>".
std::string status_text(int status);

}  // namespace tovra::http
