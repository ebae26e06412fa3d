#pragma once
// SMTP delivery for an account: the connection settings built from it, one
// message handed to the client with its envelope, and every failure turned
// into a sentence that tells the user what to change.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/smtp/client.hpp"
#include "store/records.hpp"

namespace tovra {

// The secret SMTP signs in with. A password account that has its own
// outgoing password stored signs in with it (servers whose outgoing password
// differs from the incoming one); otherwise the login secret: the incoming
// password, or an OAuth account's access token.
std::string smtp_sending_secret(const Account& account, std::string_view login_secret,
                                std::string_view outgoing_password);

// The SMTP user name: the first of outgoing.username, incoming.username and
// email that is not blank, as stored.
std::string smtp_user_name(const Account& account);

// The settings of a delivery: the trimmed outgoing host (also the TLS name),
// its port, the encryption the account asks for, and the sign-in (XOAUTH2
// for OAuth accounts; PLAIN then LOGIN with a password; none with an empty
// password). Fails only when the TLS settings cannot be prepared: "could not
// set up encryption for {}: {}". `stream` carries the time-outs (60 seconds)
// and the trust store.
Result<smtp::SmtpSettings> smtp_transport(const Account& account, std::string_view secret,
                                          const net::StreamOptions& stream = {});

// Delivers raw (the complete message) to every recipient over a connection
// of its own. Blocking: callers run it on the blocking pool. The message's
// Bcc header fields are left out of what is sent; the blind recipients are
// in `recipients` like every other one. `secret` is what
// smtp_sending_secret chose, so deliveries sign in as the account test does.
// `accepted` runs the moment the server accepts the message (its reply to
// the end of the data), before QUIT: whatever ends the conversation after
// that, the message is sent, and the caller records so there.
Status send_over_smtp(const Account& account, std::string_view secret, std::string_view raw,
                      const std::vector<std::string>& recipients, const net::StreamOptions& stream = {},
                      const std::function<void()>& accepted = {});

// The sentence for a failure of the SMTP client, from its error text and the
// account.
std::string explain_smtp_error(std::string_view error, const Account& account);
// That sentence as the failure of an SMTP exchange: a refused sign-in when
// the server turned the credentials away; work a stop ended stays stopped.
Error smtp_failure(const Error& error, const Account& account);

}  // namespace tovra
