/*
 * Builds the addresses and user texts that differ by vendor. The endpoints start from the origins
 * in OAuthPlatform, while the registration page and the consent link are fixed.
 */
#include "oauth/platform.hpp"

namespace tovra {

std::string token_endpoint(OAuthVendor vendor, std::string_view tenant, const OAuthPlatform& platform) {
  if (vendor == OAuthVendor::google) return platform.google_token + "/token";
  return platform.microsoft_login + "/" + std::string(tenant) + "/oauth2/v2.0/token";
}

std::string authorize_endpoint(OAuthVendor vendor, std::string_view tenant, const OAuthPlatform& platform) {
  if (vendor == OAuthVendor::google) return platform.google_accounts + "/o/oauth2/v2/auth";
  return platform.microsoft_login + "/" + std::string(tenant) + "/oauth2/v2.0/authorize";
}

// Both results are string literals, so the view stays valid for the whole run.
std::string_view registration_page(OAuthVendor vendor) {
  return vendor == OAuthVendor::google ? "https://console.cloud.google.com/apis/credentials"
                                       : "https://entra.microsoft.com/#view/Microsoft_AAD_RegisteredApps";
}

std::string missing_client_id_error(OAuthVendor vendor) {
  return "No " + std::string(vendor_word(vendor)) +
         " OAuth client id is set. Add one in Settings \u2192 Sign-in (register a Desktop app at " +
         std::string(registration_page(vendor)) + "), or use an app password instead.";
}

std::string admin_consent_link(std::string_view client_id) {
  return "https://login.microsoftonline.com/organizations/adminconsent?client_id=" + std::string(client_id);
}

}  // namespace tovra
