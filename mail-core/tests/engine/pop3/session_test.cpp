// The POP3 conversation against scripted servers: the exact bytes we send,
// every sign-in failure text, and broken or silent servers.

#include "engine/pop3/session.hpp"

#include <gtest/gtest.h>

#include "peers/scripted_server.hpp"

namespace tovra {
namespace {

using peers::ScriptedServer;

// Sets no username, so the sign-in uses the email address, as the USER lines in the scripts show.
Account pop3_account(std::uint16_t port, Security security = Security::none) {
  Account account;
  account.id = "acct_pop";
  account.email = "alice@example.test";
  account.incoming.kind = IncomingKind::pop3;
  account.incoming.host = "127.0.0.1";
  account.incoming.port = port;
  account.incoming.security = security;
  return account;
}

// Keeps the tests with a silent server short: a read gives up after 300 ms.
net::StreamOptions short_wait() {
  net::StreamOptions options;
  options.read_timeout = std::chrono::milliseconds(300);
  return options;
}

struct SignInCase {
  const char* name;
  AuthKind auth;
  std::string username;
  // The steps after the greeting, in order. A refusal ends the list, so a client that carried on
  // after one would send a line the script does not have.
  std::vector<std::pair<std::string, std::string>> exchange;  // expected line, reply
  bool ok;
  std::string error;
};

TEST(Pop3Connect, SignInExchangesAndTheirTexts) {
  // A spaced em dash in UTF-8, which the error texts put before the reason.
  const std::string em = " \xE2\x80\x94 ";
  // A refused password is explained in our own words with the app password hint, while a refused
  // XOAUTH2 sign-in passes on the server's words, code included. In the challenge row the server
  // answers with "+" first, and the client has to send an empty line before the real -ERR arrives.
  const SignInCase cases[] = {
      {"user-pass", AuthKind::password, "", {{"USER alice@example.test\r\n", "+OK\r\n"}, {"PASS s3cret\r\n", "+OK Logged in.\r\n"}}, true, ""},
      {"stored-user-name", AuthKind::password, "alice", {{"USER alice\r\n", "+OK\r\n"}, {"PASS s3cret\r\n", "+OK\r\n"}}, true, ""},
      {"user-refused", AuthKind::password, "", {{"USER alice@example.test\r\n", "-ERR no such user\r\n"}}, false,
       "127.0.0.1 rejected the username" + em + "no such user"},
      {"pass-refused", AuthKind::password, "", {{"USER alice@example.test\r\n", "+OK\r\n"}, {"PASS s3cret\r\n", "-ERR [AUTH] Authentication failed.\r\n"}}, false,
       "127.0.0.1 rejected the password for alice@example.test. If this account uses two-factor authentication, it "
       "needs an app password."},
      // The server's own state is no wrong password: a mailbox another
      // session holds, a sign-in too soon, a fault of the server for now or
      // for good (RFC 3206), said with the server's words where they add to
      // the sentence.
      {"pass-in-use", AuthKind::password, "", {{"USER alice@example.test\r\n", "+OK\r\n"}, {"PASS s3cret\r\n", "-ERR [IN-USE] Mailbox is locked by another POP3 session\r\n"}}, false,
       "127.0.0.1 says the mailbox is in use by another session, try again shortly"},
      {"pass-login-delay", AuthKind::password, "", {{"USER alice@example.test\r\n", "+OK\r\n"}, {"PASS s3cret\r\n", "-ERR [LOGIN-DELAY] wait 5 minutes between logins\r\n"}}, false,
       "127.0.0.1 says this account signed in too recently, try again later; it says: wait 5 minutes between logins"},
      {"user-sys-temp", AuthKind::password, "", {{"USER alice@example.test\r\n", "-ERR [SYS/TEMP] Try later\r\n"}}, false,
       "127.0.0.1 is having a temporary problem, try again shortly; it says: Try later"},
      {"pass-sys-perm-is-no-password", AuthKind::password, "", {{"USER alice@example.test\r\n", "+OK\r\n"}, {"PASS s3cret\r\n", "-ERR [SYS/PERM] Disabled\r\n"}}, false,
       "127.0.0.1 has a problem on the server that trying again will not mend; its administrator has to fix it; it "
       "says: Disabled"},
      {"xoauth2-in-use", AuthKind::oauth, "", {{"AUTH XOAUTH2 dXNlcj1hbGljZUBleGFtcGxlLnRlc3QBYXV0aD1CZWFyZXIgczNjcmV0AQE=\r\n", "-ERR [IN-USE] locked\r\n"}}, false,
       "127.0.0.1 says the mailbox is in use by another session, try again shortly"},
      {"xoauth2", AuthKind::oauth, "", {{"AUTH XOAUTH2 dXNlcj1hbGljZUBleGFtcGxlLnRlc3QBYXV0aD1CZWFyZXIgczNjcmV0AQE=\r\n", "+OK\r\n"}}, true, ""},
      {"xoauth2-refused", AuthKind::oauth, "", {{"AUTH XOAUTH2 dXNlcj1hbGljZUBleGFtcGxlLnRlc3QBYXV0aD1CZWFyZXIgczNjcmV0AQE=\r\n", "-ERR [AUTH] Invalid token\r\n"}}, false,
       "127.0.0.1 rejected the sign-in" + em + "[AUTH] Invalid token"},
      {"xoauth2-challenge", AuthKind::oauth, "", {{"AUTH XOAUTH2 dXNlcj1hbGljZUBleGFtcGxlLnRlc3QBYXV0aD1CZWFyZXIgczNjcmV0AQE=\r\n", "+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"}, {"\r\n", "-ERR [AUTH] Token expired\r\n"}}, false,
       "127.0.0.1 rejected the sign-in" + em + "[AUTH] Token expired"},
  };
  for (const SignInCase& c : cases) {
    ScriptedServer server;
    server.send("+OK Dovecot ready.\r\n");
    // The script is complete before start(), with the greeting ahead of the first expected line
    // because a POP3 server speaks first.
    for (const auto& [line, reply] : c.exchange) server.expect(line).send(reply);
    server.start();
    Account account = pop3_account(server.port());
    account.auth_kind = c.auth;
    account.incoming.username = c.username;
    // The same argument carries the password or the OAuth token, depending on auth_kind.
    Result<Pop3Session> session = connect_pop3(account, "s3cret");
    EXPECT_EQ(session.ok(), c.ok) << c.name;
    if (session.ok()) {
      // The scripts stop at the last sign-in reply, so the session is dropped here without
      // pop3_quit(), whose QUIT line they do not expect.
      session->close();
    } else {
      EXPECT_EQ(session.error(), c.error) << c.name;
    }
    // The client's result would not show a wrong byte sent, so the server side is asked as well;
    // an empty string is the passing answer.
    EXPECT_EQ(server.finish(), "") << c.name;
  }
}

TEST(Pop3Connect, GreetingAndConnectionFailures) {
  const std::string em = " \xE2\x80\x94 ";
  {
    ScriptedServer server;
    server.send("-ERR\r\n");
    server.start();
    // A bare -ERR carries no reason, so the sentence ends after the colon and its space.
    EXPECT_EQ(connect_pop3(pop3_account(server.port()), "pw").error(), "127.0.0.1 did not greet us: ");
    EXPECT_EQ(server.finish(), "");
  }
  {
    ScriptedServer server;
    server.close();
    server.start();
    EXPECT_EQ(connect_pop3(pop3_account(server.port()), "pw").error(),
              "127.0.0.1 did not greet us: the server closed the connection");
    EXPECT_EQ(server.finish(), "");
  }
  {
    ScriptedServer server;
    server.hold();
    server.start();
    // The server holds the connection without a word, so the read time-out of short_wait() is what
    // ends this call.
    EXPECT_EQ(connect_pop3(pop3_account(server.port()), "pw", short_wait()).error(),
              "127.0.0.1 did not greet us: the server stopped responding: timed out waiting for the server");
    EXPECT_EQ(server.finish(), "");
  }
  {
    // Reached, then silent in the TLS handshake: a time-out, not a server out of reach.
    ScriptedServer server;
    server.hold();
    server.start();
    const std::string said = connect_pop3(pop3_account(server.port(), Security::tls), "pw", short_wait()).error();
    // The rest of the sentence is left open; the host, the port and "stopped responding" are what
    // tell this from a failed connection.
    EXPECT_TRUE(said.starts_with("127.0.0.1:" + std::to_string(server.port()) + " stopped responding \xE2\x80\x94 "))
        << said;
    EXPECT_EQ(server.finish(), "");
  }
  {
    ScriptedServer server;
    // No USER line follows the refusal in the script: with STARTTLS asked for, the client must
    // give up here and not sign in unencrypted. The error is the server's text alone, without the
    // host in front.
    server.send("+OK ready\r\n").expect("STLS\r\n").send("-ERR TLS not available\r\n");
    server.start();
    EXPECT_EQ(connect_pop3(pop3_account(server.port(), Security::starttls), "pw").error(), "TLS not available");
    EXPECT_EQ(server.finish(), "");
  }
  {
    ScriptedServer server;
    // A byte that is not UTF-8 makes the greeting fail as a read error. Listing text is treated
    // more gently: there the byte is replaced, as ListTextReplacesMalformedUtf8 shows.
    server.send("+OK \xFF\r\n");
    server.start();
    EXPECT_TRUE(connect_pop3(pop3_account(server.port()), "pw").error().starts_with(
        "127.0.0.1 did not greet us: the server stopped responding: "));
    EXPECT_EQ(server.finish(), "");
  }
  Account blank = pop3_account(110);
  // A host of nothing but spaces counts as not set, and the error names no host or port.
  blank.incoming.host = "  ";
  EXPECT_EQ(connect_pop3(blank, "pw").error(), "this account has no incoming mail server set");

  std::uint16_t closed_port;
  {
    ScriptedServer gone;  // its port, with nothing listening once it is gone
    closed_port = gone.port();
  }
  EXPECT_EQ(connect_pop3(pop3_account(closed_port), "pw").error(),
            "could not reach 127.0.0.1:" + std::to_string(closed_port) + em + "Connection refused");
}

TEST(Pop3Connect, LineBreaksNeverReachTheServer) {
  ScriptedServer server;
  server.send("+OK ready\r\n");  // nothing of the sign-in is sent
  server.start();
  // Sent as it stands, this password would end the PASS line early and put "DELE 1" on the wire as
  // a command of its own. The script ends at the greeting, so the refusal has to come before USER
  // is sent, not just before PASS.
  Result<Pop3Session> session = connect_pop3(pop3_account(server.port()), "pw\r\nDELE 1");
  EXPECT_EQ(session.error(), "the password for 127.0.0.1 contains a line break, which POP3 cannot send");
  EXPECT_EQ(server.finish(), "");
}

// Starts the server, so the whole script, including the steps after sign-in, has to be queued
// before this is called.
Pop3Session signed_in_session(ScriptedServer& server) {
  server.start();
  Result<Pop3Session> session = connect_pop3(pop3_account(server.port()), "pw", short_wait());
  // EXPECT and not ASSERT, because the ASSERT macros return void and cannot be used in a function
  // that returns a session.
  EXPECT_TRUE(session.ok()) << session.error();
  return std::move(session).value();
}

// Queues the greeting and a password sign-in that matches signed_in_session(), then hands the
// server back so that a test can chain its own steps.
ScriptedServer& sign_in_script(ScriptedServer& server) {
  return server.send("+OK ready\r\n")
      .expect("USER alice@example.test\r\n")
      .send("+OK\r\n")
      .expect("PASS pw\r\n")
      .send("+OK\r\n");
}

TEST(Pop3Multiline, UnstuffsUntilTheDotLine) {
  ScriptedServer server;
  sign_in_script(server)
      .expect("RETR 1\r\n")
      .send("+OK 40 octets\r\nSubject: x\r\n\r\n..\r\n..hidden\r\nlf only\n.\r\n")
      .expect("QUIT\r\n")
      .send("-ERR going away anyway\r\n");
  Pop3Session session = signed_in_session(server);
  Result<std::string> message = read_pop3_multiline(session, "RETR 1");
  ASSERT_TRUE(message.ok()) << message.error();
  // The doubled dots lose one dot, the line ending in a bare line feed comes out with CRLF, and
  // neither the status line nor the final dot line is part of the message. The announced 40 octets
  // do not match the 35 bytes returned: the dot line decides where the message ends.
  EXPECT_EQ(*message, "Subject: x\r\n\r\n.\r\n.hidden\r\nlf only\r\n");
  // The server answers this QUIT with -ERR, and the test still passes: the message has already
  // been read by then.
  pop3_quit(session);
  EXPECT_EQ(server.finish(), "");
}

TEST(Pop3Multiline, BrokenReplies) {
  struct Case {
    const char* name;
    std::string reply;  // what follows RETR 1; the server then closes or stays silent
    // Chooses between hold() and close() once the reply is sent, and so between a time-out and an
    // end of stream.
    bool silent;
    std::string error;
  };
  // Without the dot line a message is a failure, even when the stream stops neatly after a whole
  // line, so a truncated message is not taken for a complete one. A stream that ends before the
  // status line gives the plain closed-connection text, without "mid-message".
  const Case cases[] = {
      {"closed-mid-message", "+OK\r\nSubject: x\r\n\r\nhalf", false, "the server closed the connection mid-message"},
      {"closed-after-whole-line", "+OK\r\nSubject: x\r\n", false, "the server closed the connection mid-message"},
      {"bare-err", "-ERR\r\n", false, ""},
      {"err-with-text", "-ERR no such message\r\n", false, "no such message"},
      {"closed-before-status", "", false, "the server closed the connection"},
      {"silent", "+OK\r\nSubject: x\r\n", true, "the server stopped responding: timed out waiting for the server"},
  };
  for (const Case& c : cases) {
    ScriptedServer server;
    sign_in_script(server).expect("RETR 1\r\n").send(c.reply);
    if (c.silent) server.hold();
    else server.close();
    Pop3Session session = signed_in_session(server);
    Result<std::string> message = read_pop3_multiline(session, "RETR 1");
    // The bare -ERR row has an empty error, so the failure itself is checked before its text.
    ASSERT_FALSE(message.ok()) << c.name;
    EXPECT_EQ(message.error(), c.error) << c.name;
    session.close();
    EXPECT_EQ(server.finish(), "") << c.name;
  }
}

TEST(Pop3Multiline, ListTextReplacesMalformedUtf8) {
  ScriptedServer server;
  // The literal is split after \xFF because "c" is a hex digit and would be taken into the escape.
  sign_in_script(server).expect("UIDL\r\n").send("+OK\r\n1 ab\xFF" "c\r\n.\r\n").expect("QUIT\r\n").send("+OK\r\n");
  Pop3Session session = signed_in_session(server);
  Result<std::string> text = pop3_list_command(session, "UIDL");
  ASSERT_TRUE(text.ok()) << text.error();
  // The one bad byte becomes the three bytes of U+FFFD. The rest of the line survives with its
  // CRLF, so one malformed id does not cost the whole listing.
  EXPECT_EQ(*text, "1 ab\xEF\xBF\xBD" "c\r\n");
  pop3_quit(session);
  EXPECT_EQ(server.finish(), "");
}

}  // namespace
}  // namespace tovra
