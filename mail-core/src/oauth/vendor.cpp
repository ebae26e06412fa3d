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
  return {std::string(kOutlookImapScope), std::string(kOutlookSmtpScope), std::string(kOfflineAccessScope), "openid",
          "email"};
}

std::string resolve_client_id(OAuthVendor vendor, std::string_view configured) {
  std::string_view trimmed = trim(configured);
  if (!trimmed.empty()) return std::string(trimmed);
  return vendor == OAuthVendor::microsoft ? std::string(kBuiltInMicrosoftClientId) : std::string();
}

std::string resolve_tenant(std::string_view configured) {
  std::string_view trimmed = trim(configured);
  return trimmed.empty() ? std::string("common") : std::string(trimmed);
}

const std::string& configured_client_id(OAuthVendor vendor, const Settings& settings) {
  return vendor == OAuthVendor::google ? settings.google_client_id : settings.microsoft_client_id;
}

}  // namespace tovra
