/*
 * Maps mail providers to an OAuth vendor and supplies that vendor's scopes, client id and tenant.
 * User settings win over built-in values, and a setting of nothing but blanks counts as not set.
 */
#include "oauth/vendor.hpp"

#include "common/text.hpp"

namespace tovra {

std::optional<OAuthVendor> oauth_vendor(Provider provider) {
  switch (provider) {
    case Provider::gmail: return OAuthVendor::google;
    case Provider::office365:
    case Provider::outlook: return OAuthVendor::microsoft;
    default: return std::nullopt;
  }
}

std::string_view vendor_word(OAuthVendor vendor) {
  return vendor == OAuthVendor::google ? "google" : "microsoft";
}

std::vector<std::string> mail_scopes(OAuthVendor vendor) {
  if (vendor == OAuthVendor::google) return {std::string(kGoogleMailScope), "email"};
  // openid and email bring the ID token from which the account's address is read; offline_access
  // brings the refresh token.
  return {std::string(kOutlookImapScope), std::string(kOutlookSmtpScope), std::string(kOfflineAccessScope), "openid",
          "email"};
}

#ifndef TOVRA_MICROSOFT_CLIENT_ID
// Without a build-time definition the id is empty, and plan_sign_in then requires a configured
// one.
#define TOVRA_MICROSOFT_CLIENT_ID ""
#endif

std::string_view built_in_client_id(OAuthVendor vendor) {
  return vendor == OAuthVendor::microsoft ? std::string_view(TOVRA_MICROSOFT_CLIENT_ID) : std::string_view();
}

std::string resolve_client_id(OAuthVendor vendor, std::string_view configured) {
  std::string_view trimmed = trim(configured);
  return std::string(trimmed.empty() ? built_in_client_id(vendor) : trimmed);
}

std::string resolve_tenant(std::string_view configured) {
  std::string_view trimmed = trim(configured);
  return trimmed.empty() ? std::string("common") : std::string(trimmed);
}

// Returns a reference into settings, which must outlive its use.
const std::string& configured_client_id(OAuthVendor vendor, const Settings& settings) {
  return vendor == OAuthVendor::google ? settings.google_client_id : settings.microsoft_client_id;
}

}  // namespace tovra
