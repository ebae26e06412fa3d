// Deliveries through the real SMTP capture server, the refusal texts through
// scripted servers, and the checks made before any connection.

#include <gtest/gtest.h>

#include "engine/smtp/transport.hpp"
#include "peers/scripted_server.hpp"
#include "peers/smtp_capture.hpp"

namespace tovra {
namespace {

using peers::CapturedMessage;
using peers::ScriptedServer;
using peers::SmtpCapture;

// Provider and sign-in kind keep their defaults, which the tests use as the plain password case;
// those that need Gmail, Microsoft 365 or OAuth set them afterwards.
Account sender(std::string host, std::uint16_t port, Security security) {
  Account account;
  account.id = "acct_1";
  account.name = "Alice";
  account.email = "alice@example.test";
  account.outgoing.host = std::move(host);
  account.outgoing.port = port;
  account.outgoing.security = security;
  return account;
}

// The capture server's certificate comes from a test CA that the system store does not know.
// Without this CA file a TLS connection to it fails verification, as the end of
// RefusalsBecomeSentences shows.
net::StreamOptions trusting(const SmtpCapture& server) {
  net::StreamOptions options;
  options.ca_file = server.ca_file().string();
  return options;
}

// The Bcc header is folded over two lines, so removing it must take the continuation line too. The
// body has a line with a single dot and one that starts with dots, which would end the data early
// or lose a dot if they were not stuffed.
const std::string kMessage =
    "From: Alice <alice@example.test>\r\n"
    "To: Bob <bob@example.test>\r\n"
    "Cc: carol@example.test\r\n"
    "Bcc: dave@example.test,\r\n"
    " erin@example.test\r\n"
    "Subject: Plans\r\n"
    "Message-ID: <m1@example.test>\r\n"
    "\r\n"
    "See you at noon.\r\n"
    ".\r\n"
    "..and a line that starts with dots\r\n";

// Must stay equal to kMessage apart from the two Bcc lines; a change to one constant needs the
// same change in the other.
const std::string kMessageWithoutBcc =
    "From: Alice <alice@example.test>\r\n"
    "To: Bob <bob@example.test>\r\n"
    "Cc: carol@example.test\r\n"
    "Subject: Plans\r\n"
    "Message-ID: <m1@example.test>\r\n"
    "\r\n"
    "See you at noon.\r\n"
    ".\r\n"
    "..and a line that starts with dots\r\n";

// The spaces around carol's address are deliberate: the envelope must carry it trimmed. dave and
// erin appear only in the Bcc header, so they can get the mail only through this list.
const std::vector<std::string> kRecipients = {"bob@example.test", " carol@example.test ", "dave@example.test",
                                              "erin@example.test"};

// One server is shared by all tests of the suite. Its captured messages pile up from test to test,
// so each test that delivers notes the count first and checks the growth, not an absolute number.
class SmtpCaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new SmtpCapture(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A refusal set by one test would otherwise still be in force in the next one, as the server
  // outlives both.
  void SetUp() override { server_->clear_refusals(); }

  static SmtpCapture* server_;
};
SmtpCapture* SmtpCaptureTest::server_ = nullptr;

TEST_F(SmtpCaptureTest, StarttlsPlainSignInDeliversEnvelopeAndMessageWithoutBcc) {
  Account account = sender("localhost", server_->plain_port(), Security::starttls);
  std::size_t before = server_->messages().size();
  Status sent = send_over_smtp(account, "alicepw", kMessage, kRecipients, trusting(*server_));
  ASSERT_TRUE(sent.ok()) << sent.error() << "\n" << server_->log();

  // The message list is fetched again after sending, since the earlier call was only used for its
  // size.
  std::vector<CapturedMessage> messages = server_->messages();
  ASSERT_EQ(messages.size(), before + 1);
  const CapturedMessage& got = messages.back();
  EXPECT_EQ(got.mail_from, "alice@example.test");
  // All four recipients are in the envelope although the data below no longer names dave and erin:
  // Bcc recipients get the mail without being shown to the others.
  EXPECT_EQ(got.rcpt_to, (std::vector<std::string>{"bob@example.test", "carol@example.test", "dave@example.test",
                                                   "erin@example.test"}));
  // Equality here also proves the round trip of the dots: what the client doubled, the server has
  // undone.
  EXPECT_EQ(got.data, kMessageWithoutBcc);
  EXPECT_EQ(got.user, "alice@example.test");
  EXPECT_EQ(got.auth_method, "PLAIN");
  EXPECT_TRUE(got.secure);
}

// With OAuth the secret argument is an access token rather than a password, and the account's auth
// kind alone moves the client to XOAUTH2.
TEST_F(SmtpCaptureTest, ImplicitTlsWithOAuthToken) {
  Account account = sender("localhost", server_->tls_port(), Security::tls);
  account.auth_kind = AuthKind::oauth;
  // The token has to come from this server for this user, as the server is the one that checks it.
  std::string token = server_->issue_token("alice@example.test");
  std::size_t before = server_->messages().size();
  Status sent = send_over_smtp(account, token, kMessage, {"bob@example.test"}, trusting(*server_));
  ASSERT_TRUE(sent.ok()) << sent.error();
  std::vector<CapturedMessage> messages = server_->messages();
  ASSERT_EQ(messages.size(), before + 1);
  EXPECT_EQ(messages.back().auth_method, "XOAUTH2");
  EXPECT_TRUE(messages.back().secure);
  EXPECT_EQ(messages.back().rcpt_to, std::vector<std::string>{"bob@example.test"});
}

TEST_F(SmtpCaptureTest, EightBitMessageIsAnnounced) {
  Account account = sender("localhost", server_->tls_port(), Security::tls);
  // The message has bytes above 0x7F in both the subject and the body, which is what makes the
  // client add BODY=8BITMIME to MAIL FROM.
  std::string raw = "From: alice@example.test\r\nTo: bob@example.test\r\nSubject: caf\xC3\xA9\r\n\r\n\xC3\xA9t\xC3\xA9\r\n";
  std::size_t before = server_->messages().size();
  ASSERT_TRUE(send_over_smtp(account, "alicepw", raw, {"bob@example.test"}, trusting(*server_)).ok());
  std::vector<CapturedMessage> messages = server_->messages();
  ASSERT_EQ(messages.size(), before + 1);
  EXPECT_EQ(messages.back().data, raw);
  EXPECT_EQ(messages.back().mail_from_args.at("BODY"), "8BITMIME");

  // A non-ASCII address needs SMTPUTF8, which the server offers.
  ASSERT_TRUE(send_over_smtp(account, "alicepw", raw, {"j\xC3\xBCrgen@example.test"}, trusting(*server_)).ok());
  messages = server_->messages();
  // The count is still measured from the start of the test, so the second delivery makes it before
  // + 2.
  ASSERT_EQ(messages.size(), before + 2);
  EXPECT_EQ(messages.back().rcpt_to, std::vector<std::string>{"j\xC3\xBCrgen@example.test"});
  EXPECT_TRUE(messages.back().mail_from_args.contains("SMTPUTF8"));
}

// The steps share one account and one server, so each must undo what it changed before the next:
// the provider goes back to other, and the RCPT refusal is cleared.
TEST_F(SmtpCaptureTest, RefusalsBecomeSentences) {
  Account account = sender("localhost", server_->plain_port(), Security::starttls);
  net::StreamOptions options = trusting(*server_);

  Status wrong = send_over_smtp(account, "not-the-password", kMessage, kRecipients, options);
  EXPECT_EQ(wrong.error(),
            "localhost rejected the sign-in for alice@example.test. If this account uses two-factor authentication, "
            "it needs an app password.");

  // The same wrong password now gives different advice, because only the provider has changed.
  account.provider = Provider::gmail;
  EXPECT_EQ(send_over_smtp(account, "not-the-password", kMessage, kRecipients, options).error(),
            "localhost rejected the password. Gmail / Google Workspace requires OAuth or an app password for sending "
            "\xE2\x80\x94 change this account's sign-in in Settings.");
  account.provider = Provider::other;

  // The sign-in succeeds here; the refusal comes at RCPT, and its text, not the stage, leads to
  // the relay sentence.
  server_->refuse("rcpt", 550, "5.7.1 Relaying denied");
  EXPECT_EQ(send_over_smtp(account, "alicepw", kMessage, kRecipients, options).error(),
            "localhost refused to relay this message. That usually means the From address (alice@example.test) isn't "
            "one this server is allowed to send as.");

  // RCPT comes before DATA in a session, so a refusal left on it would stop the send before the
  // DATA refusal could be seen.
  server_->clear_refusals();
  server_->refuse("data", 552, "5.3.4 Message too big");
  EXPECT_EQ(send_over_smtp(account, "alicepw", kMessage, kRecipients, options).error(),
            "localhost could not send: permanent error (552): 5.3.4 Message too big");

  // Our own certificate store does not know the test CA. STARTTLS is the
  // setting chosen, so the advice says why and never offers it again.
  EXPECT_EQ(send_over_smtp(account, "alicepw", kMessage, kRecipients).error(),
            "Could not establish a secure connection to localhost:" + std::to_string(server_->plain_port()) +
                " with STARTTLS: certificate verify failed: unable to get local issuer certificate. If the server "
                "uses TLS from the first byte (normally port 465), set the encryption to TLS.");
}

// Uses a server of its own, because its options differ from those of the shared one. That is also
// why the absolute message counts below are valid.
TEST(SmtpCapture, LoginMechanismAndMissingStarttls) {
  SmtpCapture::Options only_login;
  only_login.auth_methods = {"LOGIN"};
  only_login.hide_starttls = true;
  SmtpCapture server(only_login);
  net::StreamOptions options;
  options.ca_file = server.ca_file().string();

  Account account = sender("localhost", server.tls_port(), Security::tls);
  // A user name of spaces counts as not set, so the sign-in falls back to the incoming one. The
  // account's email differs from both, which lets the checks below tell the sign-in name from the
  // envelope sender.
  account.outgoing.username = "   ";
  account.incoming.username = "alice@example.test";  // the incoming user name signs in
  account.email = "alice.alias@example.test";
  ASSERT_TRUE(send_over_smtp(account, "alicepw", kMessage, {"bob@example.test"}, options).ok());
  // This must stop the test on failure, since the next lines index the first message.
  ASSERT_EQ(server.messages().size(), 1u);
  EXPECT_EQ(server.messages()[0].auth_method, "LOGIN");
  EXPECT_EQ(server.messages()[0].user, "alice@example.test");
  EXPECT_EQ(server.messages()[0].mail_from, "alice.alias@example.test");

  // STARTTLS is required when asked for: a server that hides it is refused.
  Account starttls = sender("localhost", server.plain_port(), Security::starttls);
  EXPECT_EQ(send_over_smtp(starttls, "alicepw", kMessage, {"bob@example.test"}, options).error(),
            "Could not establish a secure connection to localhost:" + std::to_string(server.plain_port()) +
                " with STARTTLS: the server does not offer STARTTLS. If the server uses TLS from the first byte "
                "(normally port 465), set the encryption to TLS.");
  // The count is unchanged: the client gave up instead of carrying on without encryption.
  EXPECT_EQ(server.messages().size(), 1u);
}

// An empty password means no sign-in at all, which works only because this server does not insist
// on one. The later parts check limits the client enforces by itself when the server lacks an
// extension.
TEST(SmtpCapture, PlainConnectionWithoutPasswordSendsWithoutSignIn) {
  SmtpCapture::Options open_relay;
  open_relay.auth_optional = true;
  open_relay.hide_8bitmime = true;
  SmtpCapture server(open_relay);
  Account account = sender("127.0.0.1", server.plain_port(), Security::none);
  ASSERT_TRUE(send_over_smtp(account, "", kMessage, {"bob@example.test"}).ok());
  ASSERT_EQ(server.messages().size(), 1u);
  EXPECT_EQ(server.messages()[0].user, "");
  EXPECT_FALSE(server.messages()[0].secure);

  // Without 8BITMIME the client refuses 8-bit text itself.
  Status refused = send_over_smtp(account, "", "Subject: x\r\n\r\n\xC3\xA9\r\n", {"bob@example.test"});
  EXPECT_EQ(refused.error(), "127.0.0.1 could not send: the message holds 8-bit text, but the server does not "
                             "support 8BITMIME");
  SmtpCapture::Options ascii_only;
  ascii_only.auth_optional = true;
  ascii_only.hide_smtputf8 = true;
  SmtpCapture ascii_server(ascii_only);
  // The same account is pointed at the second server; only the port has to change.
  account.outgoing.port = ascii_server.plain_port();
  // The message itself is ASCII, so only the recipient's address can lead to this error.
  EXPECT_EQ(send_over_smtp(account, "", kMessage, {"j\xC3\xBCrgen@example.test"}).error(),
            "127.0.0.1 could not send: an address holds non-ASCII characters, but the server does not support "
            "SMTPUTF8");
  // Neither server may have received anything from the two refused sends, so the first one still
  // holds just its earlier message.
  EXPECT_TRUE(ascii_server.messages().empty());
  EXPECT_EQ(server.messages().size(), 1u);
}

// The exact bytes on the wire, and refusals a real server will not give.
TEST(SmtpScripted, ExactCommandsAndDataBytes) {
  ScriptedServer server;
  // The server lists LOGIN before PLAIN, yet the client must choose PLAIN, so its own order of
  // preference counts. MAIL FROM has no BODY parameter although 8BITMIME is offered, since the
  // message is pure ASCII. A 251 reply to RCPT is a success like 250. In the data, "." goes out as
  // ".." and the line with two dots gets a third.
  server.send("220 scripted ESMTP\r\n")
      .expect("EHLO [127.0.0.1]\r\n")
      .send("250-scripted\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n")
      .expect("AUTH PLAIN AGFsaWNlQGV4YW1wbGUudGVzdABhbGljZXB3\r\n")
      .send("235 2.7.0 ok\r\n")
      .expect("MAIL FROM:<alice@example.test>\r\n")
      .send("250 ok\r\n")
      .expect("RCPT TO:<bob@example.test>\r\n")
      .send("250 ok\r\n")
      .expect("RCPT TO:<carol@example.test>\r\n")
      .send("251 forwarded\r\n")
      .expect("RCPT TO:<dave@example.test>\r\n")
      .send("250 ok\r\n")
      .expect("RCPT TO:<erin@example.test>\r\n")
      .send("250 ok\r\n")
      .expect("DATA\r\n")
      .send("354 go ahead\r\n")
      .expect(
          "From: Alice <alice@example.test>\r\nTo: Bob <bob@example.test>\r\nCc: carol@example.test\r\n"
          "Subject: Plans\r\nMessage-ID: <m1@example.test>\r\n\r\nSee you at noon.\r\n..\r\n"
          "...and a line that starts with dots\r\n.\r\n")
      .send("250 queued\r\n")
      .expect("QUIT\r\n")
      .send("221 bye\r\n");
  server.start();
  Account account = sender("127.0.0.1", server.port(), Security::none);
  Status sent = send_over_smtp(account, "alicepw", kMessage, kRecipients);
  EXPECT_TRUE(sent.ok()) << sent.error();
  // An empty result is expected when the client kept to the script, so this is what checks the
  // exact bytes listed above.
  EXPECT_EQ(server.finish(), "");
}

// One scripted failure. The expected text is only the beginning of the error, and a row that names
// no kind expects FailureKind::other.
struct Refusal {
  const char* name;
  AuthKind auth;
  Provider provider;
  std::vector<std::pair<std::string, std::string>> exchange;  // expected line, reply
  std::string expected;
  FailureKind kind = FailureKind::other;
};

TEST(SmtpScripted, RefusalTexts) {
  const std::string host_port = "127.0.0.1:";
  // Each exchange starts at AUTH, because the loop below supplies the greeting and EHLO, and ends
  // with the reply that refuses. The stage matters for the kind: a 554 to AUTH is
  // FailureKind::refused, while a 554 to RCPT in "relay" stays other. In "oauth-refused" the
  // server answers 334 first, and the client must send an empty line to get the final 535. The
  // Exchange rows use Provider::other, so the reply's text alone selects that explanation.
  const Refusal cases[] = {
      {"exchange-tenant",
       AuthKind::password,
       Provider::other,
       {{"AUTH PLAIN AGFsaWNlQGV4YW1wbGUudGVzdABhbGljZXB3\r\n",
         "535 5.7.139 Authentication unsuccessful, SmtpClientAuthentication is disabled for the Tenant.\r\n"}},
       "127.0.0.1 accepted the sign-in, but SMTP sending is switched off for the whole organisation.",
       FailureKind::refused},
      {"exchange-mailbox",
       AuthKind::password,
       Provider::other,
       {{"AUTH PLAIN AGFsaWNlQGV4YW1wbGUudGVzdABhbGljZXB3\r\n",
         "535 5.7.139 Authentication unsuccessful, SmtpClientAuthentication is disabled for the Mailbox.\r\n"}},
       "127.0.0.1 accepted the sign-in, but SMTP sending is switched off for this mailbox.",
       FailureKind::refused},
      {"oauth-refused",
       AuthKind::oauth,
       Provider::other,
       {{"AUTH XOAUTH2 dXNlcj1hbGljZUBleGFtcGxlLnRlc3QBYXV0aD1CZWFyZXIgYWxpY2VwdwEB\r\n",
         "334 eyJzdGF0dXMiOiI0MDEifQ==\r\n"},
        {"\r\n", "535 5.7.8 Username and Password not accepted\r\n"}},
       "127.0.0.1 rejected the sign-in for alice@example.test, even though this account is signed in with OAuth.",
       FailureKind::refused},
      {"relay",
       AuthKind::password,
       Provider::other,
       {{"AUTH PLAIN AGFsaWNlQGV4YW1wbGUudGVzdABhbGljZXB3\r\n", "235 ok\r\n"},
        {"MAIL FROM:<alice@example.test>\r\n", "250 ok\r\n"},
        {"RCPT TO:<bob@example.test>\r\n", "554 5.7.1 <bob@example.test>: Relay access denied\r\n"}},
       "127.0.0.1 refused to relay this message. That usually means the From address (alice@example.test) isn't "
       "one this server is allowed to send as."},
      {"anything-else",
       AuthKind::password,
       Provider::other,
       {{"AUTH PLAIN AGFsaWNlQGV4YW1wbGUudGVzdABhbGljZXB3\r\n", "235 ok\r\n"},
        {"MAIL FROM:<alice@example.test>\r\n", "451-4.3.0 Temporary failure,\r\n451 please try again later\r\n"}},
       "127.0.0.1 could not send: transient error (451): 4.3.0 Temporary failure, please try again later"},
      {"password-office365",
       AuthKind::password,
       Provider::office365,
       {{"AUTH PLAIN AGFsaWNlQGV4YW1wbGUudGVzdABhbGljZXB3\r\n",
         "535 5.7.3 Authentication unsuccessful\r\n"}},
       "127.0.0.1 rejected the password. Microsoft 365 requires OAuth or an app password for sending \xE2\x80\x94 "
       "change this account's sign-in in Settings.",
       FailureKind::refused},
      {"password-other",
       AuthKind::password,
       Provider::other,
       {{"AUTH PLAIN AGFsaWNlQGV4YW1wbGUudGVzdABhbGljZXB3\r\n", "535 5.7.8 Error: authentication failed\r\n"}},
       "127.0.0.1 rejected the sign-in for alice@example.test. If this account uses two-factor authentication, it "
       "needs an app password.",
       FailureKind::refused},
      // A permanent refusal of AUTH refuses the credentials whatever its
      // words; a temporary one is the server's state.
      {"auth-refused-in-other-words",
       AuthKind::password,
       Provider::other,
       {{"AUTH PLAIN AGFsaWNlQGV4YW1wbGUudGVzdABhbGljZXB3\r\n", "554 5.7.0 Go away\r\n"}},
       "127.0.0.1 could not send: permanent error (554): 5.7.0 Go away",
       FailureKind::refused},
      {"auth-later",
       AuthKind::password,
       Provider::other,
       {{"AUTH PLAIN AGFsaWNlQGV4YW1wbGUudGVzdABhbGljZXB3\r\n", "454 4.7.0 Try again later\r\n"}},
       "127.0.0.1 could not send: transient error (454): 4.7.0 Try again later"},
  };
  for (const Refusal& c : cases) {
    ScriptedServer server;
    // Both mechanisms are offered to every row, so the one used depends on the account's auth
    // kind.
    server.send("220 hi\r\n").expect("EHLO [127.0.0.1]\r\n").send("250-hi\r\n250 AUTH PLAIN XOAUTH2\r\n");
    for (const auto& [line, reply] : c.exchange) server.expect(line).send(reply);
    server.start();
    Account account = sender("127.0.0.1", server.port(), Security::none);
    account.auth_kind = c.auth;
    account.provider = c.provider;
    Status sent = send_over_smtp(account, "alicepw", kMessage, {"bob@example.test"});
    ASSERT_FALSE(sent.ok()) << c.name;
    // Only the start is compared, as the Exchange and OAuth sentences go on with instructions and
    // the server's own words.
    EXPECT_TRUE(sent.error().starts_with(c.expected)) << c.name << ": " << sent.error();
    EXPECT_EQ(sent.kind(), c.kind) << c.name;
    // Checked in addition to the error text, because a client that left the script could still end
    // with a plausible message.
    EXPECT_EQ(server.finish(), "") << c.name;
  }
}

// The server reads EHLO and then stays silent with the connection open, so only the read timeout
// can end the send.
TEST(SmtpScripted, SilentServerTimesOut) {
  ScriptedServer server;
  server.send("220 hi\r\n").expect("EHLO [127.0.0.1]\r\n").hold();
  server.start();
  Account account = sender("127.0.0.1", server.port(), Security::none);
  net::StreamOptions impatient;
  // Settings made without options allow 60 seconds, as the Settings test checks; 300 milliseconds
  // keeps this test short.
  impatient.read_timeout = std::chrono::milliseconds(300);
  EXPECT_EQ(send_over_smtp(account, "alicepw", kMessage, {"bob@example.test"}, impatient).error(),
            "127.0.0.1:" + std::to_string(server.port()) +
                " didn't respond. Check the port and encryption settings \xE2\x80\x94 587 is normally STARTTLS and "
                "465 is normally TLS.");
  EXPECT_EQ(server.finish(), "");
}

TEST(SmtpChecks, RefusedBeforeAnyConnection) {
  // Port 9 on loopback: nothing listens, and nothing may be tried anyway.
  Account account = sender("127.0.0.1", 9, Security::none);
  // The list of recipients is empty, which is refused even though everything else in the account
  // is valid.
  EXPECT_EQ(send_over_smtp(account, "pw", kMessage, {}).error(), "this message has no recipients");

  // A host made of blanks counts as missing, since the host is trimmed before use.
  Account blank = sender(" \t ", 9, Security::none);
  EXPECT_EQ(send_over_smtp(blank, "pw", kMessage, {"bob@example.test"}).error(),
            "this account has no outgoing mail server set");

  // The sender must be a bare address; the form with a display name is refused and quoted as it
  // was stored.
  Account bad_sender = account;
  bad_sender.email = "Alice <alice@example.test>";
  EXPECT_EQ(send_over_smtp(bad_sender, "pw", kMessage, {"bob@example.test"}).error(),
            "\"Alice <alice@example.test>\" isn't a valid sender address");

  // The first recipient is valid, but one bad address stops the whole send. Only the first bad one
  // is named, so "x@" is not mentioned.
  EXPECT_EQ(send_over_smtp(account, "pw", kMessage, {"bob@example.test", "not an address", "x@"}).error(),
            "\"not an address\" isn't a valid email address");
  // A line break in an address could add a command of its own.
  EXPECT_EQ(send_over_smtp(account, "pw", kMessage, {"bob@example.test\r\nRCPT TO:<evil@example.test>"}).error(),
            "\"bob@example.test\\r\\nRCPT TO:<evil@example.test>\" isn't a valid email address (it holds a line "
            "break or another control character)");
}

// Looks at the settings built from an account without sending anything. The same account is
// changed step by step, so each part starts from what the previous one left.
TEST(SmtpTransport, Settings) {
  Account account = sender("  smtp.example.test \t", 465, Security::tls);
  account.incoming.username = "in-user";
  Result<smtp::SmtpSettings> settings = smtp_transport(account, "secret");
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(settings->server, "smtp.example.test");
  EXPECT_EQ(settings->port, 465);
  EXPECT_EQ(settings->encryption, smtp::Encryption::implicit_tls);
  ASSERT_TRUE(settings->credentials.has_value());
  // The outgoing user name is not set at this point, so the incoming one is taken.
  EXPECT_EQ(settings->credentials->user, "in-user");
  EXPECT_EQ(settings->credentials->secret, "secret");
  // The order is the client's preference: PLAIN is tried for before LOGIN when a server offers
  // both.
  EXPECT_EQ(settings->credentials->mechanisms, (std::vector<std::string>{"PLAIN", "LOGIN"}));
  EXPECT_EQ(settings->stream.read_timeout, std::chrono::seconds(60));

  account.outgoing.username = " out-user ";  // used as stored
  account.outgoing.security = Security::starttls;
  account.auth_kind = AuthKind::oauth;
  // The same user name rule applies to OAuth; only the list of mechanisms changes, so a token is
  // never offered through PLAIN or LOGIN.
  settings = smtp_transport(account, "token");
  EXPECT_EQ(settings->credentials->user, " out-user ");
  EXPECT_EQ(settings->credentials->mechanisms, std::vector<std::string>{"XOAUTH2"});
  EXPECT_EQ(settings->encryption, smtp::Encryption::starttls);

  account.auth_kind = AuthKind::password;
  account.outgoing.security = Security::none;
  // An empty secret leaves the credentials out altogether, even though both user names are set.
  // This is what lets a send go ahead without sign-in.
  settings = smtp_transport(account, "");
  EXPECT_FALSE(settings->credentials.has_value());
  EXPECT_EQ(settings->encryption, smtp::Encryption::none);

  // With both user names empty, the last fallback is the account's email.
  account.incoming.username = "";
  account.outgoing.username = "";
  EXPECT_EQ(smtp_user_name(account), "alice@example.test");

  net::StreamOptions missing_store;
  missing_store.ca_file = "/nonexistent/ca.pem";
  // The account still has Security::none here, yet a CA file that cannot be read is an error, so
  // the store is loaded whatever the security setting. Only the start of the text is compared,
  // because the reason after it is not fixed by this test.
  Result<smtp::SmtpSettings> broken = smtp_transport(account, "secret", missing_store);
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().starts_with("could not set up encryption for smtp.example.test: ")) << broken.error();
}

// A stored outgoing password wins, and an empty one means none is stored, so the incoming password
// is used. With OAuth the outgoing password is ignored even when present: an old one left from
// password sign-in must not replace the access token.
TEST(SmtpTransport, OutgoingPasswordWhenStored) {
  Account account = sender("smtp.example.test", 587, Security::starttls);
  EXPECT_EQ(smtp_sending_secret(account, "incoming-pw", "outgoing-pw"), "outgoing-pw");
  EXPECT_EQ(smtp_sending_secret(account, "incoming-pw", ""), "incoming-pw");
  account.auth_kind = AuthKind::oauth;
  EXPECT_EQ(smtp_sending_secret(account, "access-token", "stale-pw"), "access-token");
}

}  // namespace
}  // namespace tovra
