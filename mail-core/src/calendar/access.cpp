/*
 * Picks the secret sent with an account's calendar requests. The calendar kind and the sign-in
 * type choose between the two callbacks of CalendarTokenSource, the provider supplies the scopes,
 * and a callback's error goes back unchanged.
 */
#include "calendar/access.hpp"

namespace tovra {

std::vector<std::string> calendar_scopes(Provider provider) {
  switch (provider) {
    case Provider::gmail: return {"https://www.googleapis.com/auth/calendar.readonly"};
    case Provider::office365:
    case Provider::outlook: return {"https://graph.microsoft.com/Calendars.Read", "offline_access"};
    // An OAuth CalDAV account of such a provider still takes the scoped path, with an empty scope
    // list.
    default: return {};
  }
}

Result<std::string> calendar_access_token(const std::filesystem::path& config_dir, const Account& account,
                                          const CalendarTokenSource& tokens) {
  // A signed-in account's calendar gets a token for the calendar alone, never
  // its mail token.
  const bool calendar_server =
      account.calendar.kind == CalendarKind::graph || account.calendar.kind == CalendarKind::caldav;
  if (calendar_server && account.auth_kind == AuthKind::oauth) {
    return tokens.scoped_access_token(config_dir, account, calendar_scopes(account.provider));
  }
  return tokens.ensure_access_token(config_dir, account);
}

}  // namespace tovra
