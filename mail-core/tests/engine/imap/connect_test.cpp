// Connecting and signing in: against a real Dovecot for every security mode
// and both sign-in kinds, against a scripted server for what Dovecot will not
// do, and the advice made of refusals.

#include "engine/imap/connect.hpp"

#include <gtest/gtest.h>

#include "engine/imap/dovecot_account.hpp"
#include "peers/scripted_server.hpp"

namespace tovra::imap {
namespace {

using testing::dovecot;
using testing::dovecot_account;

// The capability list sits in the greeting itself, so a client needs no CAPABILITY round trip
// before LOGIN: the scripts below that use it and sign in expect LOGIN as a1, the first command.
// It offers no STARTTLS, which the test for a missing STARTTLS depends on.
constexpr const char* kGreeting = "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] Scripted ready.\r\n";

// The port counts only for Security::tls: 993 means TLS from the first byte, while 143 means a
// plain connection upgraded by STARTTLS. Security::starttls and Security::none keep their meaning
// on 993 too, so a user's explicit choice is not overruled by the port number.
TEST(Transport, ChosenBySecurityAndPort) {
  EXPECT_EQ(imap_transport_for(Security::tls, 993), ImapTransport::implicit_tls);
  EXPECT_EQ(imap_transport_for(Security::tls, 143), ImapTransport::starttls);
  EXPECT_EQ(imap_transport_for(Security::starttls, 993), ImapTransport::starttls);
  EXPECT_EQ(imap_transport_for(Security::none, 993), ImapTransport::plain);
}

struct SignInCase {
  const char* name;
  Security security;
  // Picks the server's TLS port and, with it, a forced implicit TLS transport instead of the one
  // derived from the port number.
  bool implicit_port;
  // Kept apart from the security mode, because "tls" away from port 993 must also end up
  // encrypted, by way of STARTTLS.
  bool expect_tls;
};

class SignInWithDovecot : public ::testing::TestWithParam<SignInCase> {};

// Runs one whole session life for each mode: connect, sign in, learn the delimiter, one command,
// log out. The order matters at the end, since the session is no longer usable after imap_logout.
TEST_P(SignInWithDovecot, SignsInAndLearnsTheDelimiter) {
  const SignInCase& c = GetParam();
  peers::Dovecot& server = dovecot();
  Account account = dovecot_account(c.security, c.implicit_port ? server.imaps_port() : server.imap_port());
  // connect_imap derives the transport from the port, and a test server's TLS port need not be
  // 993. With Security::tls on such a port it would choose STARTTLS and talk plain text to a
  // listener that waits for a TLS handshake, so the implicit case names its transport by hand.
  Result<PooledSession> session =
      c.implicit_port ? connect_imap_over(account, "alicepw", ImapTransport::implicit_tls) : connect_imap(account, "alicepw");
  // An ASSERT, not an EXPECT: the lines below reach into the session, which exists only on
  // success.
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_EQ(session->session.is_tls(), c.expect_tls);
  EXPECT_EQ(session->delimiter, "/");
  // Signing in opens no folder. The delimiter probe is a LIST, which selects nothing.
  EXPECT_FALSE(session->selected.has_value());
  EXPECT_TRUE(session->session.noop().ok());
  imap_logout(*session);
  EXPECT_FALSE(session->session.usable());
}

// The third row is the one that tells port from mode: Security::tls on the STARTTLS port goes
// through connect_imap and must still report TLS. The row names become part of the test names,
// where GoogleTest accepts letters, digits and underscores but no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Modes, SignInWithDovecot,
                         ::testing::Values(SignInCase{"plain", Security::none, false, false},
                                           SignInCase{"starttls", Security::starttls, false, true},
                                           SignInCase{"tls_off_993_takes_starttls", Security::tls, false, true},
                                           SignInCase{"implicit_tls", Security::tls, true, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// The account's provider is Provider::other, so this is the general advice for a refused password.
// The host in the sentence comes from the incoming settings and the user from the account's
// address.
TEST(SignIn, WrongPasswordGivesTheAdviceOfTheProvider) {
  peers::Dovecot& server = dovecot();
  Account account = dovecot_account(Security::starttls, server.imap_port());
  Result<PooledSession> session = connect_imap(account, "wrong");
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error(),
            "localhost rejected the username or password for alice@example.test. If this account has two-factor "
            "authentication, it needs an app password rather than your normal one.");
}

// A user name made of blanks and tabs counts as not set, and the account's address, alice's, is
// used in its place. A real user name wins over the address: the second sign-in takes bob's
// password although the account's email is still alice's.
TEST(SignIn, BlankUserNameSignsInWithTheAddress) {
  peers::Dovecot& server = dovecot();
  Account account = dovecot_account(Security::none, server.imap_port());
  account.incoming.username = " \t ";
  EXPECT_TRUE(connect_imap(account, "alicepw").ok());
  account.incoming.username = "bob@example.test";
  EXPECT_TRUE(connect_imap(account, "bobpw").ok());
}

// With AuthKind::oauth the secret handed to connect_imap is the access token, not a password. The
// same token is used twice, so the revocation in between is the one thing that changes, and the
// advice must then speak of the saved permission rather than of a password.
TEST(SignIn, Xoauth2WithAGoodAndARevokedToken) {
  peers::Dovecot& server = dovecot();
  Account account = dovecot_account(Security::starttls, server.imap_port());
  account.auth_kind = AuthKind::oauth;
  account.provider = Provider::office365;
  std::string token = server.issue_token("alice@example.test");
  Result<PooledSession> session = connect_imap(account, token);
  ASSERT_TRUE(session.ok()) << session.error() << "\n" << server.log();
  imap_logout(*session);
  server.revoke_token(token);
  Result<PooledSession> refused = connect_imap(account, token);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "localhost rejected the sign-in. The saved permission may have been revoked \xE2\x80\x94 sign in again "
            "from Settings \xE2\x86\x92 Accounts.");
}

// A certificate that fails verification is reported as a server that could not be reached, not as
// a refused sign-in, so the user is not sent off to check a correct password.
TEST(SignIn, UntrustedCertificateCannotBeReached) {
  peers::Dovecot& server = dovecot();
  Account account = dovecot_account(Security::tls, server.imaps_port());
  net::StreamOptions options;
  options.ca_file = (server.dir() / "cert.pem").string();  // a leaf, not the CA that signed it
  Result<PooledSession> session = connect_imap_over(account, "alicepw", ImapTransport::implicit_tls, options);
  ASSERT_FALSE(session.ok());
  // Just the fixed part of the sentence is compared. The verifier's own reason follows the last
  // colon and is left open; the whole text is printed if the prefix differs.
  std::string prefix = "could not reach localhost:" + std::to_string(server.imaps_port()) + " \xE2\x80\x94 certificate verify failed: ";
  EXPECT_EQ(session.error().substr(0, prefix.size()), prefix) << session.error();
}

// Works below connect_imap, because that takes the name to check from the account's host. Here the
// connection goes to the server by its IP address, and start_tls is then given a name the
// certificate does not carry.
TEST(SignIn, CertificateForAnotherNameIsRefused) {
  peers::Dovecot& server = dovecot();
  Result<net::Stream> stream = net::Stream::connect("127.0.0.1", server.imap_port(), net::Transport::plain);
  ASSERT_TRUE(stream.ok());
  Session session(std::move(stream).value());
  // IMAP servers speak first, so the greeting has to be read off before any command; otherwise it
  // would be taken for part of the answer to STARTTLS.
  ASSERT_TRUE(session.read_greeting().ok());
  EXPECT_EQ(session.start_tls("mail.example.test").error(), "certificate verify failed: hostname mismatch");
}

// A host of blanks counts as missing. The sentence is the one for an unset server and not a "could
// not reach" one, which shows the check comes before the connection attempt.
TEST(SignIn, BlankHostFailsBeforeAnyNetworkWork) {
  Account account = dovecot_account(Security::tls, 993);
  account.incoming.host = "  \t";
  EXPECT_EQ(connect_imap(account, "pw").error(), "this account has no incoming mail server set");
}

TEST(SignIn, RefusedConnectionNamesHostAndPort) {
  peers::ScriptedServer closed;  // a port that was free a moment ago
  unsigned short port = closed.port();
  closed.next_connection();
  Account account = dovecot_account(Security::none, 1);
  // The blanks around the host are trimmed before connecting, and the expected sentence below
  // names the trimmed form.
  account.incoming.host = " 127.0.0.1 ";
  account.incoming.port = 1;
  // Relies on nothing listening on port 1 of the loopback address, where the system refuses the
  // connection at once.
  EXPECT_EQ(connect_imap(account, "pw").error(), "could not reach 127.0.0.1:1 \xE2\x80\x94 Connection refused");
  (void)port;
}

// The greeting's list has no STARTTLS, so the client asks once more with CAPABILITY and gives up
// when that answer lacks it too. The script expects no LOGIN after that: the password must not go
// out over the unencrypted connection. The failure counts as not reaching the server, not as a
// refusal.
TEST(SignInScripted, ServerWithoutStarttlsIsAFailureToReach) {
  peers::ScriptedServer server;
  server.send(kGreeting).expect("a1 CAPABILITY\r\n").send("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\na1 OK\r\n");
  server.start();
  Account account = dovecot_account(Security::starttls, server.port());
  account.incoming.host = "127.0.0.1";
  EXPECT_EQ(connect_imap(account, "pw").error(), "could not reach 127.0.0.1:" + std::to_string(server.port()) +
                                                     " \xE2\x80\x94 the server does not offer STARTTLS");
  EXPECT_EQ(server.finish(), "");
}

// In TLS the client sends the first message, so a server that accepts the connection and then says
// nothing leaves the handshake waiting for a reply. The 300 ms read timeout ends that wait;
// without it the test would last as long as the default timeout. The wording after the dash is not
// pinned.
TEST(SignInScripted, SilenceInTheTlsHandshakeIsAServerThatStoppedResponding) {
  peers::ScriptedServer server;
  server.hold();
  server.start();
  Account account = dovecot_account(Security::tls, server.port());
  account.incoming.host = "127.0.0.1";
  net::StreamOptions options;
  options.read_timeout = std::chrono::milliseconds(300);
  const std::string said = connect_imap_over(account, "pw", ImapTransport::implicit_tls, options).error();
  EXPECT_TRUE(said.starts_with("127.0.0.1:" + std::to_string(server.port()) + " stopped responding \xE2\x80\x94 "))
      << said;
  EXPECT_EQ(server.finish(), "");
}

// A user name with anything besides blanks in it is sent exactly as typed, so " bob " arrives
// quoted with both spaces, unlike the all-blank name that falls back to the address. The a2 LIST
// is the delimiter probe; both of its lines carry NIL, which leaves no delimiter to learn, and the
// session takes "/".
TEST(SignInScripted, UserNameKeepsItsBlanksAndNilDelimitersGiveSlash) {
  peers::ScriptedServer server;
  server.send(kGreeting)
      .expect("a1 LOGIN \" bob \" \"pw\"\r\n")
      .send("a1 OK\r\n")
      .expect("a2 LIST \"\" \"%\"\r\n")
      .send("* LIST (\\Noselect) NIL \"\"\r\n* LIST () NIL INBOX\r\na2 OK\r\n")
      .expect("a3 LOGOUT\r\n")
      .send("* BYE\r\na3 OK\r\n");
  server.start();
  Account account = dovecot_account(Security::none, server.port());
  account.incoming.host = "127.0.0.1";
  account.incoming.username = " bob ";
  Result<PooledSession> session = connect_imap(account, "pw");
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_EQ(session->delimiter, "/");
  imap_logout(*session);
  EXPECT_EQ(server.finish(), "");
}

// The probe's LIST line names "." but the command then ends in NO, so the line is not used and the
// delimiter stays "/". A failed probe must not cost the user a sign-in that has already succeeded.
TEST(SignInScripted, FailedDelimiterProbeStillSignsIn) {
  peers::ScriptedServer server;
  server.send(kGreeting)
      .expect("a1 LOGIN \"alice@example.test\" \"pw\"\r\n")
      .send("a1 OK\r\n")
      .expect("a2 LIST \"\" \"%\"\r\n")
      .send("* LIST () \".\" INBOX\r\na2 NO not now\r\n");
  server.start();
  Account account = dovecot_account(Security::none, server.port());
  account.incoming.host = "127.0.0.1";
  Result<PooledSession> session = connect_imap(account, "pw");
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_EQ(session->delimiter, "/");
  // Closed directly rather than through imap_logout, since the script has no LOGOUT step.
  session->session.close();
  EXPECT_EQ(server.finish(), "");
}

// The server hangs up on LOGIN without any answer, and the client reads that as a refused
// password, with the same advice as an explicit NO.
TEST(SignInScripted, ServerClosingAfterLoginIsARefusal) {
  peers::ScriptedServer server;
  server.send(kGreeting).expect("a1 LOGIN \"alice@example.test\" \"pw\"\r\n").close();
  server.start();
  Account account = dovecot_account(Security::none, server.port());
  account.incoming.host = "127.0.0.1";
  account.provider = Provider::fastmail;
  EXPECT_EQ(connect_imap(account, "pw").error(),
            "127.0.0.1 rejected the username or password for alice@example.test. If this account has two-factor "
            "authentication, it needs an app password rather than your normal one.");
  EXPECT_EQ(server.finish(), "");
}

// The bracketed response code decides, not the fact that LOGIN failed. [LIMIT] and [INUSE] give a
// fixed sentence and drop the server's text; [UNAVAILABLE] quotes that text after "it says:" with
// the code removed. The last row shows that an untagged BYE in place of the a1 reply is read the
// same way.
TEST(SignInScripted, ABusyServerIsNoRefusedPassword) {
  struct Case {
    const char* name;
    const char* reply;
    const char* sentence;
  };
  const Case cases[] = {
      {"limit", "a1 NO [LIMIT] Too many connections\r\n",
       "127.0.0.1 says there are too many connections, try again shortly"},
      {"unavailable", "a1 NO [UNAVAILABLE] Authentication backend unavailable\r\n",
       "127.0.0.1 is having a temporary problem, try again shortly; it says: Authentication backend unavailable"},
      {"inuse", "a1 NO [INUSE] Mailbox in use\r\n",
       "127.0.0.1 says the mailbox is in use by another session, try again shortly"},
      {"bye-unavailable", "* BYE [UNAVAILABLE] Going down\r\n",
       "127.0.0.1 is having a temporary problem, try again shortly; it says: Going down"},
  };
  for (const Case& c : cases) {
    // A new server for each row: the script covers one connection, and the client's tags start
    // again at a1.
    peers::ScriptedServer server;
    server.send(kGreeting).expect("a1 LOGIN \"alice@example.test\" \"pw\"\r\n").send(c.reply).close();
    server.start();
    Account account = dovecot_account(Security::none, server.port());
    account.incoming.host = "127.0.0.1";
    EXPECT_EQ(connect_imap(account, "pw").error(), c.sentence) << c.name;
    EXPECT_EQ(server.finish(), "") << c.name;
  }
}

struct ExplainCase {
  const char* name;
  Provider provider;
  AuthKind auth;
  const char* error;
  const char* sentence;
  // Defaults to refused, so the rows that leave it out also check that the error is classed as a
  // refusal.
  FailureKind kind = FailureKind::refused;
};

class ExplainLoginError : public ::testing::TestWithParam<ExplainCase> {};

// No network here: an error text and an account go in, a sentence and a kind come out. The kind is
// checked as well as the words because it is what tells a refused password from a busy server. The
// account name "Work" appears in none of the expected sentences.
TEST_P(ExplainLoginError, GivesTheSentenceForTheRefusal) {
  const ExplainCase& c = GetParam();
  Account account;
  account.name = "Work";
  account.email = "me@example.test";
  account.provider = c.provider;
  account.auth_kind = c.auth;
  account.incoming.host = "imap.example.test";
  const Error explained = explain_imap_login_error(c.error, account);
  EXPECT_EQ(explained.message, c.sentence);
  EXPECT_EQ(explained.kind, c.kind);
}

// The table pins which rule wins. A LIMIT, UNAVAILABLE or INUSE code comes first, even when the
// text says "Login" or "password" and even inside a "the server ended the session" message.
// Without such a code an ended session is quoted as it stands, with kind other. "[limit 10] busy"
// shows that the code matches in any letter case and that its argument, 10, is ignored. Among
// refused passwords, Gmail and Outlook accounts are told to switch to their provider's sign-in,
// because trying again cannot help there.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ExplainLoginError,
    ::testing::Values(
        ExplainCase{"fastmail_invalid", Provider::fastmail, AuthKind::password, "Invalid login",
                    "imap.example.test rejected the username or password for me@example.test. If this account has "
                    "two-factor authentication, it needs an app password rather than your normal one."},
        ExplainCase{"gmail_password", Provider::gmail, AuthKind::password,
                    "[AUTHENTICATIONFAILED] Invalid credentials (Failure)",
                    "imap.example.test would not accept a password for me@example.test. Gmail / Google Workspace has "
                    "retired password sign-in for IMAP, so this account can't connect that way at all \xE2\x80\x94 "
                    "open Settings \xE2\x86\x92 Accounts, edit it, and choose \"Sign in with Gmail / Google "
                    "Workspace\"."},
        ExplainCase{"outlook_password", Provider::outlook, AuthKind::password, "LOGIN failed.",
                    "imap.example.test would not accept a password for me@example.test. Outlook.com has retired "
                    "password sign-in for IMAP, so this account can't connect that way at all \xE2\x80\x94 open "
                    "Settings \xE2\x86\x92 Accounts, edit it, and choose \"Sign in with Outlook.com\"."},
        ExplainCase{"office365_oauth", Provider::office365, AuthKind::oauth, "AUTHENTICATE failed.",
                    "imap.example.test rejected the sign-in. The saved permission may have been revoked \xE2\x80\x94 "
                    "sign in again from Settings \xE2\x86\x92 Accounts."},
        ExplainCase{"connection_reset_after_login", Provider::icloud, AuthKind::password,
                    "Connection reset by peer",
                    "imap.example.test rejected the username or password for me@example.test. If this account has "
                    "two-factor authentication, it needs an app password rather than your normal one."},
        ExplainCase{"unexpected_eof", Provider::yahoo, AuthKind::oauth, "unexpected eof while reading",
                    "imap.example.test rejected the username or password for me@example.test. If this account has "
                    "two-factor authentication, it needs an app password rather than your normal one."},
        // Named by host and address: the lines that gather accounts add the
        // account's name.
        ExplainCase{"maintenance_bye", Provider::gmail, AuthKind::password,
                    "the server ended the session: System going down for maintenance",
                    "could not sign in to imap.example.test as me@example.test \xE2\x80\x94 the server ended the "
                    "session: System going down for maintenance",
                    FailureKind::other},
        // The server's state is no refused password, whatever its words.
        ExplainCase{"limit", Provider::other, AuthKind::password,
                    "[LIMIT] Maximum number of connections from user+IP exceeded (mail_max_userip_connections=10)",
                    "imap.example.test says there are too many connections, try again shortly", FailureKind::busy},
        // The server's own words are said as its words: no edge reads them.
        ExplainCase{"unavailable_login_words", Provider::fastmail, AuthKind::password,
                    "[UNAVAILABLE] Login service unavailable, password backend down",
                    "imap.example.test is having a temporary problem, try again shortly; it says: Login service "
                    "unavailable, password backend down",
                    FailureKind::busy},
        ExplainCase{"inuse_oauth", Provider::gmail, AuthKind::oauth, "[INUSE] Mailbox in use",
                    "imap.example.test says the mailbox is in use by another session, try again shortly",
                    FailureKind::busy},
        ExplainCase{"unavailable_bye", Provider::other, AuthKind::password,
                    "the server ended the session: [UNAVAILABLE] Shutting down",
                    "imap.example.test is having a temporary problem, try again shortly; it says: Shutting down",
                    FailureKind::busy},
        ExplainCase{"authenticationfailed", Provider::other, AuthKind::password,
                    "[AUTHENTICATIONFAILED] Authentication failed.",
                    "imap.example.test rejected the username or password for me@example.test. If this account has "
                    "two-factor authentication, it needs an app password rather than your normal one."},
        ExplainCase{"limit_lower_case_with_argument", Provider::other, AuthKind::password, "[limit 10] busy",
                    "imap.example.test says there are too many connections, try again shortly", FailureKind::busy}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tovra::imap
