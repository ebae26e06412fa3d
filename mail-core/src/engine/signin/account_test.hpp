#pragma once
// The whole account test both programs run: the account's credential (an
// OAuth token refreshed when due), a sign-in to its incoming server and then
// to its outgoing server, each on a connection of its own.

#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "net/stream/stream.hpp"
#include "oauth/platform.hpp"
#include "store/records.hpp"

namespace tovra {

struct AccountTestOptions {
  OAuthPlatform platform;
  // Time-outs and trust of each connection. Every wait is bounded by them, so
  // a server that accepts and then stays silent fails the test within the
  // read time-out (60 seconds unless set) instead of holding it.
  net::StreamOptions incoming;
  net::StreamOptions outgoing;
};

// "{incoming host} and {outgoing host} both answered." (the hosts as saved,
// no ports), after which "Tested account: {name}" is logged. The outgoing
// server is tried only once the incoming one has accepted the sign-in; it is
// signed in to as a delivery would be (the account's own outgoing password
// when it has one). Errors: ensure_access_token's, incoming_login_test's,
// smtp_login_test's sentences, and the blocking pool's "the mail task did not
// finish: {}" for a check that ended abnormally. Blocking; the checks run on
// the blocking pool.
Result<std::string> test_account_servers(const std::filesystem::path& config_dir, const Account& account,
                                         const AccountTestOptions& options = {});

}  // namespace tovra
