#pragma once
// Where the identity platforms are and how their token requests are made.
//
// Production code uses the defaults: the platforms' public HTTPS addresses.
// The value is given to the sign-in and token operations by their callers
// only; nothing read from the environment or the settings can send a sign-in
// anywhere else. Tests point it at a local HTTPS server they trust.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/http/system_client.hpp"
#include "oauth/vendor.hpp"

namespace tovra {

struct OAuthPlatform {
  // Origins (scheme, host, port), without a final slash.
  std::string google_accounts = "https://accounts.google.com";
  std::string google_token = "https://oauth2.googleapis.com";
  std::string microsoft_login = "https://login.microsoftonline.com";
  // Certificates to trust besides the system's; empty in production.
  std::filesystem::path ca_file;
  // Limit of one whole token request.
  std::chrono::milliseconds token_timeout = http::kTokenRequestTimeout;
};

// The token endpoint: Google's "/token", or Microsoft's
// "/{tenant}/oauth2/v2.0/token" with the tenant as it is.
std::string token_endpoint(OAuthVendor vendor, std::string_view tenant, const OAuthPlatform& platform = {});

// The authorization endpoint: Google's "/o/oauth2/v2/auth", or Microsoft's
// "/{tenant}/oauth2/v2.0/authorize".
std::string authorize_endpoint(OAuthVendor vendor, std::string_view tenant, const OAuthPlatform& platform = {});

// Where a user registers a desktop application with the vendor.
std::string_view registration_page(OAuthVendor vendor);

// The sentence for a sign-in or refresh with no client id to name.
std::string missing_client_id_error(OAuthVendor vendor);

// The Microsoft link an administrator opens to approve an application for the
// whole organisation. It always names the real platform: it is for a person.
std::string admin_consent_link(std::string_view client_id);

}  // namespace tovra
