#pragma once
// The browser sign-in of an existing account with Google or Microsoft: the
// authorization-code flow for native apps, with PKCE (S256) and a redirect to
// a loopback port. The desktop command oauth_sign_in calls it with the
// configuration directory of its state and the shell's opener.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "oauth/platform.hpp"
#include "oauth/query.hpp"
#include "oauth/vendor.hpp"
#include "store/records.hpp"

namespace tovra {

// Opens a URL with the system's default handler (the user's browser) and
// returns at once; its failure is not an error of the sign-in, which then ends
// by its time limit.
using UrlOpener = std::function<Status(const std::string& url)>;

struct SignInLimits {
  // From opening the browser until a usable redirect.
  std::chrono::milliseconds wait{std::chrono::seconds(300)};
  // For each browser connection to send its request line.
  std::chrono::milliseconds connection_read{std::chrono::seconds(10)};
};

// What one attempt asks for, before any socket is opened.
struct SignInPlan {
  OAuthVendor vendor = OAuthVendor::google;
  std::string client_id;
  std::string tenant;  // empty for Google
  std::vector<std::string> extra_scopes;
};

// Steps that need no network: the vendor, the client id and tenant, the extra
// scopes for the account's calendar and Graph send. Errors: "this provider
// doesn't use OAuth — use a password or app password", the missing client id
// text.
Result<SignInPlan> plan_sign_in(const Account& account, const Settings& settings);

// "http://127.0.0.1:{port}" for Google, "http://localhost:{port}" for Microsoft.
std::string redirect_uri(OAuthVendor vendor, std::uint16_t port);

// The authorization URL's query pairs, in the order they are sent.
QueryPairs authorization_query(const SignInPlan& plan, const std::string& redirect, const std::string& state,
                               const std::string& challenge, std::string_view login_hint);

// Signs the account in: opens the browser on the authorization page, waits
// for the redirect, exchanges the code, saves the tokens and the account, logs
// "Signed in with {vendor}". The result is the address in the ID token, if any.
Result<std::optional<std::string>> browser_sign_in(const std::filesystem::path& config_dir,
                                                    std::string_view account_id, std::string_view login_hint,
                                                    const UrlOpener& open_url, const OAuthPlatform& platform = {},
                                                    const SignInLimits& limits = {});

}  // namespace tovra
