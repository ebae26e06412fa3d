#pragma once
// The account tests run before an account is trusted with mail: does the
// incoming server accept the sign-in, and does the outgoing server accept a
// connection with the account's credentials. Each opens a connection of its
// own, signs in and closes it; neither touches the session pool, the cache,
// the log or any stored data.

#include <string_view>

#include "common/result.hpp"
#include "net/stream/stream.hpp"
#include "engine/state/blocking_pool.hpp"
#include "store/records.hpp"

namespace tovra {

// IMAP or POP3 as the account says; the sign-in error sentence of that
// protocol unchanged. A failing LOGOUT or QUIT after a good sign-in is not a
// failure. Blocking.
Status incoming_login_test(const Account& account, std::string_view secret, const net::StreamOptions& options = {});

// Connects, secures and signs in exactly as a delivery would, sends NOOP,
// then QUIT whatever NOOP gave. Failures before NOOP and of QUIT are worded
// by explain_smtp_error; a NOOP the server did not accept gives "{host}:{port}
// did not accept the connection". `outgoing_password` is the account's own
// outgoing password when it has one stored (see smtp_sending_secret).
// Blocking.
Status smtp_login_test(const Account& account, std::string_view secret, std::string_view outgoing_password = {},
                       const net::StreamOptions& options = {});

// Starts smtp_login_test on the blocking pool and returns at once.
TaskHandle<void> test_outgoing_server(Account account, std::string secret, std::string outgoing_password = {},
                                      net::StreamOptions options = {});

}  // namespace tovra
