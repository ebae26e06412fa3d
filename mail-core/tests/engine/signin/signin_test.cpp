// The account tests: incoming sign-in against Dovecot (IMAP and POP3),
// outgoing sign-in against the SMTP capture server, and the replies real
// servers will not give from scripted ones.

#include "engine/signin/signin.hpp"

#include <gtest/gtest.h>

#include "engine/imap/connect.hpp"
#include "peers/dovecot.hpp"
#include "peers/scripted_server.hpp"
#include "peers/smtp_capture.hpp"

namespace tovra {
namespace {

using peers::Dovecot;
using peers::ScriptedServer;
using peers::SmtpCapture;

// Leaves the outgoing port unset; the SMTP tests fill it in before they sign in.
Account account_for(IncomingKind kind, std::uint16_t incoming_port, Security security) {
  Account account;
  account.id = "acct_t";
  account.name = "Test";
  account.email = "alice@example.test";
  account.incoming.kind = kind;
  account.incoming.host = "localhost";
  account.incoming.port = incoming_port;
  account.incoming.security = security;
  account.outgoing.host = "localhost";
  account.outgoing.security = Security::starttls;
  return account;
}

// Names the test server's own CA file, so that its certificate can be verified in the TLS
// handshake.
net::StreamOptions trusting(const std::filesystem::path& ca_file) {
  net::StreamOptions options;
  options.ca_file = ca_file.string();
  return options;
}

TEST(IncomingLoginTest, AgainstDovecot) {
  Dovecot dovecot;
  net::StreamOptions options = trusting(dovecot.ca_file());

  Account pop3 = account_for(IncomingKind::pop3, dovecot.pop3_port(), Security::starttls);
  EXPECT_TRUE(incoming_login_test(pop3, "alicepw", options).ok());
  EXPECT_EQ(incoming_login_test(pop3, "wrong", options).error(),
            "localhost rejected the password for alice@example.test. If this account uses two-factor authentication, "
            "it needs an app password.");
  // The second POP3 account covers the other pair of choices: TLS from the first byte and an OAuth
  // token, where the first used STARTTLS and a password.
  Account pop3s = account_for(IncomingKind::pop3, dovecot.pop3s_port(), Security::tls);
  pop3s.auth_kind = AuthKind::oauth;
  std::string token = dovecot.issue_token("alice@example.test");
  EXPECT_TRUE(incoming_login_test(pop3s, token, options).ok());
  // The same token passed a moment ago, so the refusal below can be put down to the revocation and
  // not to a malformed token or a bad setup.
  dovecot.revoke_token(token);
  // Dovecot answers a refused token with a challenge first; its words come after it.
  EXPECT_EQ(incoming_login_test(pop3s, token, options).error(),
            "localhost rejected the sign-in \xE2\x80\x94 [AUTH] Authentication failed.");

  Account imap_account = account_for(IncomingKind::imap, dovecot.imap_port(), Security::starttls);
  EXPECT_TRUE(incoming_login_test(imap_account, "alicepw", options).ok());
  Status refused = incoming_login_test(imap_account, "wrong", options);
  ASSERT_FALSE(refused.ok());
  // The expected text comes from the function that words IMAP refusals, so this checks that the
  // server's reply reaches it unchanged and that its message is passed on, without repeating the
  // wording here.
  EXPECT_EQ(refused.error(), imap::explain_imap_login_error("[AUTHENTICATIONFAILED] Authentication failed.", imap_account).message);
}

TEST(IncomingLoginTest, FailedGoodbyesStillPass) {
  {
    ScriptedServer server;
    // Once PASS is accepted the question of the test is answered, so a refused QUIT must not turn
    // the result into a failure.
    server.send("+OK ready\r\n")
        .expect("USER alice@example.test\r\n").send("+OK\r\n")
        .expect("PASS pw\r\n").send("+OK\r\n")
        .expect("QUIT\r\n").send("-ERR cannot commit\r\n");
    server.start();
    Account pop3 = account_for(IncomingKind::pop3, server.port(), Security::none);
    pop3.incoming.host = "127.0.0.1";
    EXPECT_TRUE(incoming_login_test(pop3, "pw").ok());
    EXPECT_EQ(server.finish(), "");
  }
  {
    ScriptedServer server;
    // The IMAP test does more than log in: it also lists the top-level mailboxes before it logs
    // out. The tags a1 to a3 are part of the expected bytes, so an extra command, or another
    // order, would break the script.
    server.send("* OK ready\r\n")
        .expect("a1 LOGIN \"alice@example.test\" \"pw\"\r\n").send("a1 OK logged in\r\n")
        .expect("a2 LIST \"\" \"%\"\r\n").send("* LIST () \"/\" INBOX\r\na2 OK done\r\n")
        .expect("a3 LOGOUT\r\n").send("a3 NO cannot log out\r\n");
    server.start();
    Account imap_account = account_for(IncomingKind::imap, server.port(), Security::none);
    imap_account.incoming.host = "127.0.0.1";
    Status tested = incoming_login_test(imap_account, "pw");
    EXPECT_TRUE(tested.ok()) << tested.error();
    EXPECT_EQ(server.finish(), "");
  }
}

TEST(SmtpLoginTest, AgainstTheCaptureServer) {
  SmtpCapture::Options options;
  // Alice signs in with the password that is also passed as the incoming one. The second user's
  // password is known to the SMTP server alone, which lets the test see which of the two was sent.
  options.users = {{"alice@example.test", "alicepw"}, {"split@example.test", "outgoing-pw"}};
  SmtpCapture server(options);
  net::StreamOptions trust = trusting(server.ca_file());

  // No incoming server runs in this test; port 993 merely completes the account.
  Account account = account_for(IncomingKind::imap, 993, Security::tls);
  account.outgoing.port = server.plain_port();
  // An empty outgoing password means that the incoming one is used for SMTP too.
  EXPECT_TRUE(smtp_login_test(account, "alicepw", "", trust).ok());
  EXPECT_EQ(smtp_login_test(account, "wrong", "", trust).error(),
            "localhost rejected the sign-in for alice@example.test. If this account uses two-factor authentication, "
            "it needs an app password.");

  // An account with its own outgoing password signs in to SMTP with it.
  Account split = account;
  split.email = "split@example.test";
  EXPECT_TRUE(smtp_login_test(split, "incoming-pw", "outgoing-pw", trust).ok());
  // The same account without its outgoing password falls back to "incoming-pw", which the server
  // does not accept for this user. That shows the success above came from the separate password.
  EXPECT_FALSE(smtp_login_test(split, "incoming-pw", "", trust).ok());

  Account implicit = account;
  implicit.outgoing.port = server.tls_port();
  implicit.outgoing.security = Security::tls;
  // The same check as a task: join() waits for it and returns its Status. This run also covers TLS
  // from the start, where the cases above use STARTTLS.
  TaskHandle<void> task = test_outgoing_server(implicit, "alicepw", "", trust);
  Status joined = task.join();
  EXPECT_TRUE(joined.ok()) << joined.error();

  // No message was sent by any of this.
  EXPECT_TRUE(server.messages().empty());
}

TEST(SmtpLoginTest, NoopAndQuitRefusals) {
  const std::string hello = "220 hi\r\n";
  {
    ScriptedServer server;
    // Sign-in succeeds here and the refused NOOP alone fails the test. QUIT is still sent
    // afterwards, and since it is answered properly, the error is the one for NOOP.
    server.send(hello)
        .expect("EHLO [127.0.0.1]\r\n").send("250-hi\r\n250 AUTH PLAIN\r\n")
        .expect("AUTH PLAIN AGFsaWNlQGV4YW1wbGUudGVzdABwdw==\r\n").send("235 ok\r\n")
        .expect("NOOP\r\n").send("502 5.5.1 not implemented\r\n")
        .expect("QUIT\r\n").send("221 bye\r\n");
    server.start();
    Account account = account_for(IncomingKind::imap, 993, Security::tls);
    account.outgoing.host = "127.0.0.1";
    account.outgoing.port = server.port();
    account.outgoing.security = Security::none;
    EXPECT_EQ(smtp_login_test(account, "pw").error(),
              "127.0.0.1:" + std::to_string(server.port()) + " did not accept the connection");
    EXPECT_EQ(server.finish(), "");
  }
  {
    ScriptedServer server;
    // The server offers no AUTH and the password is empty, so the client goes from EHLO straight
    // to NOOP. Both NOOP and QUIT are then refused, and the error reported is that of QUIT: 421 is
    // a 4xx reply, hence "transient".
    server.send(hello)
        .expect("EHLO [127.0.0.1]\r\n").send("250 hi\r\n")
        .expect("NOOP\r\n").send("500 what\r\n")
        .expect("QUIT\r\n").send("421 4.4.2 closing now\r\n");
    server.start();
    Account account = account_for(IncomingKind::imap, 993, Security::tls);
    account.outgoing.host = "127.0.0.1";
    account.outgoing.port = server.port();
    account.outgoing.security = Security::none;
    // A failed QUIT is worded like any other failure, even after a failed NOOP.
    EXPECT_EQ(smtp_login_test(account, "").error(), "127.0.0.1 could not send: transient error (421): 4.4.2 closing now");
    EXPECT_EQ(server.finish(), "");
  }
}

// An empty outgoing host is not reported as a missing setting, unlike a blank POP3 host; it shows
// up as a failed send.
TEST(SmtpLoginTest, MissingOutgoingHostFailsWhenConnecting) {
  Account account = account_for(IncomingKind::imap, 993, Security::tls);
  account.outgoing.host = "";
  account.outgoing.port = 587;
  Status tested = smtp_login_test(account, "pw");
  ASSERT_FALSE(tested.ok());
  // The sentence opens with the host name, so with an empty host it begins with the space that
  // follows it.
  EXPECT_TRUE(tested.error().starts_with(" could not send: ")) << tested.error();
}

}  // namespace
}  // namespace tovra
