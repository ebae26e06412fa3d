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

// The application (client) id this build carries for the vendor, used when
// the user configured none. Tovra Email registers no client of its own: a
// build carries a Microsoft id only when it was built with
// TOVRA_MICROSOFT_CLIENT_ID, and never a Google one. Empty when none.
std::string_view built_in_client_id(OAuthVendor vendor);

// The configured id trimmed; when that is empty, the id the build carries.
std::string resolve_client_id(OAuthVendor vendor, std::string_view configured);

// The configured tenant trimmed; "common" when that is empty.
std::string resolve_tenant(std::string_view configured);

// The vendor's client-id setting.
const std::string& configured_client_id(OAuthVendor vendor, const Settings& settings);

}  // namespace tovra
