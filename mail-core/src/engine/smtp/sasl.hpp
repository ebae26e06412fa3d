#pragma once
// The sign-in texts of the SASL mechanisms SMTP uses, Base64-encoded as sent.

#include <string>
#include <string_view>

namespace tovra::smtp {

// PLAIN (RFC 4616): NUL, user, NUL, password.
std::string sasl_plain(std::string_view user, std::string_view password);
// XOAUTH2: "user=…\x01auth=Bearer …\x01\x01".
std::string sasl_xoauth2(std::string_view user, std::string_view access_token);

}  // namespace tovra::smtp
