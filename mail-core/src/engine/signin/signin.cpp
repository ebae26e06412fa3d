/*
 * Checks an account's credentials by signing in to its servers and leaving again. The incoming
 * check picks POP3 or IMAP and ends the session politely, while the outgoing check also exchanges
 * NOOP and QUIT. test_outgoing_server wraps the latter as a pool task.
 */
#include "engine/signin/signin.hpp"

#include <utility>

#include "engine/imap/connect.hpp"
#include "engine/pop3/session.hpp"
#include "engine/smtp/transport.hpp"

namespace tovra {

Status incoming_login_test(const Account& account, std::string_view secret, const net::StreamOptions& options) {
  if (account.incoming.kind == IncomingKind::pop3) {
    Result<Pop3Session> session = connect_pop3(account, secret, options);
    if (!session) return std::move(session).take_error();
    // Returns nothing, so a poor goodbye cannot turn a good sign-in into a failure.
    pop3_quit(*session);
    return {};
  }
  Result<imap::PooledSession> session = imap::connect_imap(account, secret, options);
  if (!session) return std::move(session).take_error();
  imap::imap_logout(*session);
  return {};
}

Status smtp_login_test(const Account& account, std::string_view secret, std::string_view outgoing_password,
                       const net::StreamOptions& options) {
  Result<smtp::SmtpSettings> settings =
      smtp_transport(account, smtp_sending_secret(account, secret, outgoing_password), options);
  if (!settings) return std::move(settings).take_error();

  Result<smtp::SmtpClient> client = smtp::SmtpClient::open(*settings);
  if (!client) return smtp_failure(client.failure(), account);
  Status noop = client->noop();
  Status quit = client->quit();
  // Looked at before the NOOP result: when both fail, the caller gets the QUIT failure.
  if (!quit) return smtp_failure(quit.failure(), account);
  if (!noop) {
    return fail(account.outgoing.host + ":" + std::to_string(account.outgoing.port) + " did not accept the connection");
  }
  return {};
}

TaskHandle<void> test_outgoing_server(Account account, std::string secret, std::string outgoing_password,
                                      net::StreamOptions options) {
  // The closure owns its copies because the task may run after the caller's values are gone;
  // smtp_login_test receives views of them.
  return blocking_pool().spawn<void>(
      [account = std::move(account), secret = std::move(secret), outgoing_password = std::move(outgoing_password),
       options = std::move(options)]() { return smtp_login_test(account, secret, outgoing_password, options); });
}

}  // namespace tovra
