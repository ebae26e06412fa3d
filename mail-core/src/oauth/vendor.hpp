#pragma once
// Which identity platform an account signs in with, the scopes of its mail
// token, and the application (client) id and tenant its requests name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.hpp"

namespace tovra {

enum class OAuthVendor { google, microsoft };

// gmail signs in with Google, office365 and outlook with Microsoft; the other
// providers cannot use OAuth.
std::optional<OAuthVendor> oauth_vendor(Provider provider);

// "google" or "microsoft", as the user texts and the log name the platform.
std::string_view vendor_word(OAuthVendor vendor);

// Scope identifiers.
inline constexpr std::string_view kGoogleMailScope = "https://mail.google.com/";
inline constexpr std::string_view kGoogleCalendarReadScope = "https://www.googleapis.com/auth/calendar.readonly";
inline constexpr std::string_view kOutlookImapScope = "https://outlook.office.com/IMAP.AccessAsUser.All";
inline constexpr std::string_view kOutlookSmtpScope = "https://outlook.office.com/SMTP.Send";
inline constexpr std::string_view kGraphSendScope = "https://graph.microsoft.com/Mail.Send";
inline constexpr std::string_view kGraphCalendarsScope = "https://graph.microsoft.com/Calendars.Read";
inline constexpr std::string_view kOfflineAccessScope = "offline_access";

// The scopes of the ordinary mail token, in the order they are asked for.
std::vector<std::string> mail_scopes(OAuthVendor vendor);

// The application id of Tovra Email registered with Microsoft, used when the
// user configured none. It is a public client id (a native app has no secret),
// not a credential. Google has no built-in id.
inline constexpr std::string_view kBuiltInMicrosoftClientId = "7c3e0f41-b2d8-4a6e-8f15-c94a60d2e7b3";

// The configured id trimmed; when that is empty, the built-in Microsoft id
// or, for Google, empty text.
std::string resolve_client_id(OAuthVendor vendor, std::string_view configured);

// The configured tenant trimmed; "common" when that is empty.
std::string resolve_tenant(std::string_view configured);

// The vendor's client-id setting.
const std::string& configured_client_id(OAuthVendor vendor, const Settings& settings);

}  // namespace tovra
