#pragma once
// Which secret an account's calendar requests carry.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "store/records.hpp"

namespace tovra {

// The OAuth token steps the calendar relies on, as the OAuth module offers
// them: the account's login secret (ensure_access_token) and a token for
// extra scopes (scoped_access_token).
struct CalendarTokenSource {
  std::function<Result<std::string>(const std::filesystem::path& config_dir, const Account& account)>
      ensure_access_token;
  std::function<Result<std::string>(const std::filesystem::path& config_dir, const Account& account,
                                    const std::vector<std::string>& scopes)>
      scoped_access_token;
};

// Google's read-only calendar scope for gmail; Graph's calendar scope and
// offline_access for office365 and outlook; none for other providers.
std::vector<std::string> calendar_scopes(Provider provider);

// A Graph or CalDAV calendar of an OAuth account gets a fresh token for the
// calendar scopes (sent as a bearer token); every other account its login
// secret (access token or password).
Result<std::string> calendar_access_token(const std::filesystem::path& config_dir, const Account& account,
                                          const CalendarTokenSource& tokens);

}  // namespace tovra
