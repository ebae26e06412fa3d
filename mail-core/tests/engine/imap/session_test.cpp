// The session against a scripted server: the exact bytes the client writes,
// and what it makes of refusals, silence and connections that end early.

#include "engine/imap/session.hpp"

#include <gtest/gtest.h>

#include "peers/scripted_server.hpp"

namespace tovra::imap {
namespace {

using peers::ScriptedServer;

// The greeting carries no tag, so the first command of each test is a1. The tests that do not
// concern sign-in send their commands straight after it, since the script asks for no LOGIN.
constexpr const char* kGreeting = "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] Scripted ready.\r\n";

// Starts the script before connecting and reads the greeting before handing the session over, so a
// test begins with its own first command. Failures are reported with EXPECT because ASSERT cannot
// be used in a function that returns a value.
Session open(ScriptedServer& server, net::StreamOptions options = {}) {
  server.start();
  Result<net::Stream> stream = net::Stream::connect("127.0.0.1", server.port(), net::Transport::plain, options);
  EXPECT_TRUE(stream.ok()) << (stream.ok() ? "" : stream.error());
  Session session(std::move(stream).value());
  Result<StatusResponse> greeting = session.read_greeting();
  EXPECT_TRUE(greeting.ok()) << (greeting.ok() ? "" : greeting.error());
  return session;
}

TEST(SessionBytes, LoginQuotesUserAndPassword) {
  ScriptedServer server;
  // Within quotes a quotation mark and a backslash each get a backslash in front: pa"ss\word goes
  // out as pa\"ss\\word.
  server.send(kGreeting)
      .expect("a1 LOGIN \"alice@example.test\" \"pa\\\"ss\\\\word\"\r\n")
      .send("a1 OK Logged in\r\n");
  Session session = open(server);
  EXPECT_TRUE(session.login("alice@example.test", "pa\"ss\\word").ok());
  // Closes without a LOGOUT, which the script does not expect.
  session.close();
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionBytes, NonAsciiPasswordGoesAsALiteralAfterTheContinuation) {
  ScriptedServer server;
  // The count is in bytes, not characters: the a-umlaut takes two in UTF-8, so the five characters
  // make {6}. The password is held back until the server's + line, while the plain user name stays
  // quoted on the first line.
  server.send(kGreeting)
      .expect("a1 LOGIN \"bob\" {6}\r\n")
      .send("+ OK\r\n")
      .expect("p\xC3\xA4ss!\r\n")
      .send("a1 OK Logged in\r\n");
  Session session = open(server);
  Status login = session.login("bob", "p\xC3\xA4ss!");
  EXPECT_TRUE(login.ok()) << login.error();
  session.close();
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionBytes, ArgumentsThatCouldEndTheCommandAreRefusedBeforeSending) {
  ScriptedServer server;
  server.send(kGreeting).expect("a1 NOOP\r\n").send("a1 OK\r\n");
  Session session = open(server);
  // Sent as it stands, this name would end the SELECT early and put a DELETE on a line of its own.
  // Quoting does not help, since a quoted string cannot hold a line break.
  Result<SelectData> select = session.select("INBOX\r\na2 DELETE INBOX");
  ASSERT_FALSE(select.ok());
  EXPECT_EQ(select.error(), "the folder name contains a line break or NUL character");
  Result<std::vector<std::uint32_t>> search = session.uid_search("FROM \"x\"\r\na3 EXPUNGE");
  ASSERT_FALSE(search.ok());
  EXPECT_EQ(search.error(), "the search text contains a line break or NUL character");
  // The explicit length of 6 keeps the NUL inside the string. Built from the literal alone, it
  // would stop at "al" and the check would have nothing to find.
  EXPECT_EQ(session.login(std::string("al\0ice", 6), "pw").error(),
            "the user name contains a line break or NUL character");
  // Message sets and flags go out unquoted, so they are held to their own grammar. A space or
  // parenthesis would begin another argument.
  EXPECT_EQ(session.uid_store("1:3 (\\Seen)", "+FLAGS", {"\\Seen"}).error(), "invalid message set \"1:3 (\\Seen)\"");
  EXPECT_EQ(session.uid_store("1", "+FLAGS", {"\\Seen) (x"}).error(), "invalid flag \"\\Seen) (x\"");
  // Nothing of the refused commands reached the server, and no tag was spent.
  EXPECT_TRUE(session.noop().ok());
  session.close();
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionBytes, SelectReadsTheCountersOfTheReply) {
  ScriptedServer server;
  // The counters arrive in two forms, as plain numbered lines (172 EXISTS) and as codes in
  // brackets behind OK (UIDNEXT 4392), and both must end up in one SelectData. The other lines are
  // there to be passed over.
  server.send(kGreeting)
      .expect("a1 SELECT \"Sent Items\"\r\n")
      .send("* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n"
            "* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft \\*)] Flags permitted.\r\n"
            "* 172 EXISTS\r\n* 1 RECENT\r\n* OK [UNSEEN 12] First unseen.\r\n"
            "* OK [UIDVALIDITY 3857529045] UIDs valid\r\n* OK [UIDNEXT 4392] Predicted next UID\r\n"
            "a1 OK [READ-WRITE] Select completed.\r\n");
  Session session = open(server);
  Result<SelectData> select = session.select("Sent Items");
  ASSERT_TRUE(select.ok()) << select.error();
  EXPECT_EQ(select->exists, 172u);
  EXPECT_EQ(select->unseen, 12u);
  // This value is above 2147483647, the largest signed 32-bit number, so it would come out wrong
  // if it were read as signed.
  EXPECT_EQ(select->uid_validity, 3857529045u);
  EXPECT_EQ(select->uid_next, 4392u);
  session.close();
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionBytes, CommandsOfTheMailOperations) {
  ScriptedServer server;
  // One session runs through ten commands, so the script also checks that tags go up by one after
  // refusals and pass from a9 to a10.
  server.send(kGreeting)
      .expect("a1 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS INBOX (MESSAGES 3 UNSEEN 1)\r\na1 OK\r\n")
      .expect("a2 FETCH 1:3 (UID)\r\n")
      .send("* 1 FETCH (UID 10)\r\n* 2 FETCH (FLAGS (\\Seen))\r\n* 3 FETCH (UID 12)\r\na2 OK\r\n")
      .expect("a3 UID SEARCH FROM \"a@b.test\"\r\n")
      .send("* SEARCH 12 10\r\n* SEARCH 10\r\na3 OK\r\n")
      .expect("a4 UID STORE 10:12 +FLAGS.SILENT (\\Seen \\Flagged)\r\n")
      .send("a4 OK\r\n")
      .expect("a5 UID MOVE 10 \"Archive\"\r\n")
      .send("a5 NO [CANNOT] no MOVE here\r\n")
      .expect("a6 UID COPY 10 \"Archive\"\r\n")
      .send("a6 OK\r\n")
      .expect("a7 UID EXPUNGE 10\r\n")
      .send("a7 BAD unknown command\r\n")
      .expect("a8 EXPUNGE\r\n")
      .send("* 1 EXPUNGE\r\na8 OK\r\n")
      .expect("a9 APPEND \"Sent\" (\\Seen) {5}\r\n")
      .send("+ Ready\r\n")
      .expect("hello\r\n")
      .send("a9 OK [APPENDUID 1 13] Append completed.\r\n")
      .expect("a10 LOGOUT\r\n")
      .send("* BYE Logging out\r\na10 OK Logout completed.\r\n");
  Session session = open(server);
  Result<StatusData> status = session.status("INBOX", "(MESSAGES UNSEEN)");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->messages, 3u);
  Result<std::vector<FetchData>> fetched = session.fetch("1:3", "(UID)");
  ASSERT_TRUE(fetched.ok());
  // The second response carries flags but no UID. It is kept, so callers must check for a UID
  // instead of relying on each entry having one.
  EXPECT_EQ(fetched->size(), 3u);
  Result<std::vector<std::uint32_t>> found = session.uid_search("FROM \"a@b.test\"");
  ASSERT_TRUE(found.ok());
  // The numbers of both SEARCH lines are joined in the order of arrival, neither sorted nor freed
  // of duplicates. A caller that needs a set has to make one.
  EXPECT_EQ(*found, (std::vector<std::uint32_t>{12, 10, 10}));
  EXPECT_TRUE(session.uid_store("10:12", "+FLAGS.SILENT", {"\\Seen", "\\Flagged"}).ok());
  // A NO is passed on with the server's own text, bracketed code included, so a caller can tell
  // the reasons apart. The session stays usable, as the COPY that follows shows.
  EXPECT_EQ(session.uid_move("10", "Archive").error(), "[CANNOT] no MOVE here");
  EXPECT_TRUE(session.uid_copy("10", "Archive").ok());
  // A BAD means the command was not understood, so unlike a NO it gets an introduction in front of
  // the server's text.
  EXPECT_EQ(session.uid_expunge("10").error(), "the server did not accept the command: unknown command");
  EXPECT_TRUE(session.expunge().ok());
  // The {5} is the length of hello. The message waits for the server's + line, and the line break
  // that ends the command follows it without being counted.
  EXPECT_TRUE(session.append("Sent", {"\\Seen"}, "hello").ok());
  // The server's BYE is the expected answer to LOGOUT and so not an error here, unlike a BYE in
  // the middle of any other command.
  EXPECT_TRUE(session.logout().ok());
  EXPECT_FALSE(session.usable());
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionBytes, AppendRefusedInsteadOfInvitedSendsNoMessage) {
  ScriptedServer server;
  // The tagged NO comes where the + line was due. The next line the script accepts is a2 NOOP, so
  // five bytes of message sent regardless would be taken for a command and break the conversation.
  server.send(kGreeting)
      .expect("a1 APPEND \"Nope\" (\\Draft \\Seen) {5}\r\n")
      .send("a1 NO [TRYCREATE] Mailbox doesn't exist: Nope\r\n")
      .expect("a2 NOOP\r\n")
      .send("a2 OK\r\n");
  Session session = open(server);
  EXPECT_EQ(session.append("Nope", {"\\Draft", "\\Seen"}, "hello").error(),
            "[TRYCREATE] Mailbox doesn't exist: Nope");
  EXPECT_TRUE(session.noop().ok());
  session.close();
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionBytes, Xoauth2AnswersTheContinuationWithTheInitialResponse) {
  // user=alice@example.test^Aauth=Bearer tok123^A^A
  ScriptedServer server;
  // The credentials are not put on the command line: they follow as a line of their own once the
  // server has sent its empty + line.
  server.send(kGreeting)
      .expect("a1 AUTHENTICATE XOAUTH2\r\n")
      .send("+ \r\n")
      .expect("dXNlcj1hbGljZUBleGFtcGxlLnRlc3QBYXV0aD1CZWFyZXIgdG9rMTIzAQE=\r\n")
      .send("a1 OK Logged in\r\n");
  Session session = open(server);
  Status signed_in = session.authenticate_xoauth2("alice@example.test", "tok123");
  EXPECT_TRUE(signed_in.ok()) << signed_in.error();
  session.close();
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionBytes, Xoauth2ErrorDetailsAreAnsweredWithAnEmptyLine) {
  ScriptedServer server;
  // A second + line brings the error details instead of a result. The server sends its tagged NO
  // only after the client has answered, so without the empty line both sides would wait for each
  // other.
  server.send(kGreeting)
      .expect("a1 AUTHENTICATE XOAUTH2\r\n")
      .send("+ \r\n")
      .expect("dXNlcj1hQGIBYXV0aD1CZWFyZXIgeAEB\r\n")
      .send("+ eyJzdGF0dXMiOiI0MDAiLCJzY2hlbWVzIjoiQmVhcmVyIn0=\r\n")
      .expect("\r\n")
      .send("a1 NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)\r\n");
  Session session = open(server);
  // The caller gets the text of the final NO; the encoded details from the + line are left out.
  EXPECT_EQ(session.authenticate_xoauth2("a@b", "x").error(),
            "[AUTHENTICATIONFAILED] Invalid credentials (Failure)");
  session.close();
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionFailures, ConnectionClosedMidReplyLeavesTheSessionUnusable) {
  ScriptedServer server;
  // The literal announces 100 bytes and 15 arrive before the connection closes. The part already
  // read must not be handed out as a message.
  server.send(kGreeting)
      .expect("a1 UID FETCH 5 (BODY.PEEK[])\r\n")
      .send("* 1 FETCH (UID 5 BODY[] {100}\r\nonly part of it")
      .close();
  Session session = open(server);
  Result<std::vector<FetchData>> fetched = session.uid_fetch("5", "(BODY.PEEK[])");
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error(), "connection closed by the server");
  EXPECT_FALSE(session.usable());
  // Lost, with nothing sent that changes the mailbox: together these two answers describe a
  // session whose work may be run again on a new connection.
  EXPECT_TRUE(session.lost());
  EXPECT_FALSE(session.sent_unrepeatable()) << "a FETCH only reads";
  // A session that failed once keeps giving the same error, so a later command does not hide the
  // first cause.
  EXPECT_EQ(session.noop().error(), "connection closed by the server");
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionFailures, ByeBeforeTheReplyIsReportedWithItsText) {
  ScriptedServer server;
  server.send(kGreeting)
      .expect("a1 LOGIN \"u\" \"p\"\r\n")
      .send("* BYE Server shutting down for maintenance\r\n")
      .close();
  Session session = open(server);
  // The text of the BYE is preferred to the bare report of a closed connection, although the
  // server closes right after it.
  EXPECT_EQ(session.login("u", "p").error(), "the server ended the session: Server shutting down for maintenance");
  EXPECT_TRUE(session.lost());
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionFailures, SilentServerTimesOut) {
  ScriptedServer server;
  server.send(kGreeting).expect("a1 NOOP\r\n").hold();
  net::StreamOptions options;
  options.read_timeout = std::chrono::milliseconds(200);
  Session session = open(server, options);
  EXPECT_EQ(session.noop().error(), "timed out waiting for the server");
  // The reply to a1 may still arrive, so the session cannot be used for another command. It is not
  // marked as lost, though, which keeps a silent server from being tried again.
  EXPECT_FALSE(session.usable());
  EXPECT_FALSE(session.lost()) << "too slow, not gone";
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionFailures, GreetingByeIsRefused) {
  ScriptedServer server;
  server.send("* BYE Too many connections\r\n").close();
  server.start();
  // Connects by hand, since open() expects the greeting to succeed and would fail the test by
  // itself.
  Result<net::Stream> stream = net::Stream::connect("127.0.0.1", server.port(), net::Transport::plain);
  ASSERT_TRUE(stream.ok());
  Session session(std::move(stream).value());
  EXPECT_EQ(session.read_greeting().error(), "the server ended the session: Too many connections");
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionFailures, BytesAfterStarttlsOkAreNotCarriedIntoTls) {
  ScriptedServer server;
  server.send(kGreeting)
      .expect("a1 STARTTLS\r\n")
      .send("a1 OK Begin TLS negotiation now.\r\n* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n")
      .close();
  Session session = open(server);
  EXPECT_EQ(session.start_tls("localhost").error(), "the server sent data before the TLS handshake");
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionFailures, OversizedLiteralEndsTheSession) {
  ScriptedServer server;
  server.send(kGreeting)
      .expect("a1 UID FETCH 1 (BODY.PEEK[])\r\n")
      .send("* 1 FETCH (UID 1 BODY[] {999999999999}\r\n")
      .hold();
  Session session = open(server);
  Result<std::vector<FetchData>> fetched = session.uid_fetch("1", "(BODY.PEEK[])");
  ASSERT_FALSE(fetched.ok());
  EXPECT_NE(fetched.error().find("literal over the limit"), std::string::npos) << fetched.error();
  EXPECT_FALSE(session.usable());
  EXPECT_EQ(server.finish(), "");
}

// A reply is measured by what it holds: each parsed response at its size in
// memory (a flood of tiny responses costs far more than its bytes), and a
// response still arriving at its bytes so far (its literals never end it).
// Each command starts from nothing.
TEST(SessionFailures, ReplyLimitCountsWhatTheReplyHolds) {
  std::string messages;  // about 40 KiB held: fits once per command
  // Each message brings 1000 bytes of body plus its framing. One reply stays below the limit of 64
  // KiB, but two together would exceed it, so the second command succeeds only if the count starts
  // again from zero.
  for (int n = 1; n <= 30; ++n) {
    messages += "* " + std::to_string(n) + " FETCH (UID " + std::to_string(n) + " BODY[] {1000}\r\n" +
                std::string(1000, 'm') + ")\r\n";
  }
  std::string tiny;  // 12 KB sent, several times that held
  // Each line is 12 bytes long, 12000 in all and far below the limit. Only a count of the parsed
  // responses' memory can refuse this reply.
  for (int n = 0; n < 1000; ++n) tiny += "* 1 EXISTS\r\n";
  // Each literal of 40000 bytes fits by itself, but together they pass 65536. The closing
  // parenthesis is missing, so the response is not complete and has to be counted while it is
  // still arriving.
  const std::string unfinished = "* 1 FETCH (UID 1 BODY[1] {40000}\r\n" + std::string(40000, 'x') +
                                 " BODY[2] {40000}\r\n" + std::string(40000, 'y');
  struct Case {
    const char* name;
    std::string reply;
    bool fits;
  };
  for (const Case& c : {Case{"messages", messages, true}, Case{"tiny_responses", tiny, false},
                        Case{"unfinished_literals", unfinished, false}}) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.send(kGreeting).expect("a1 UID FETCH 1:* (BODY.PEEK[])\r\n");
    if (c.fits) {
      server.send(c.reply + "a1 OK\r\n").expect("a2 UID FETCH 1:* (BODY.PEEK[])\r\n").send(c.reply + "a2 OK\r\n");
    } else {
      // No tagged reply follows. If the limit failed to act, the read would end in a time-out
      // after three seconds, and the error compared below would not match.
      server.send(c.reply).hold();
    }
    net::StreamOptions options;
    options.max_reply = 64 * 1024;
    options.read_timeout = std::chrono::seconds(3);
    Session session = open(server, options);
    // The reply that fits is fetched twice to show the fresh start of the count. The others end
    // the session on the first command, so a second would prove nothing.
    for (int command = 0; command < (c.fits ? 2 : 1); ++command) {
      Result<std::vector<FetchData>> fetched = session.uid_fetch("1:*", "(BODY.PEEK[])");
      if (c.fits) {
        ASSERT_TRUE(fetched.ok()) << fetched.error();
        EXPECT_EQ(fetched->size(), 30u);
      } else {
        ASSERT_FALSE(fetched.ok());
        EXPECT_EQ(fetched.error(), "the server sent more than 64 KiB in one reply");
        EXPECT_FALSE(session.usable());
      }
    }
    session.close();
    EXPECT_EQ(server.finish(), "");
  }
}

// Which commands a lost session may send again: those that only read.
TEST(SessionCommands, OnlyReadingCommandsCountAsSafeToSendAgain) {
  // The answer goes by the command's name, not by its effect: storing the same flag twice would do
  // no harm, yet UID STORE counts as a change. CLOSE does too, since it removes the messages
  // marked as deleted. A name that is not known, such as XUNKNOWN, is taken for a change, so a new
  // reading command must be added before it can be repeated.
  const std::vector<std::pair<CommandBuilder, bool>> cases = {
      {CommandBuilder("SELECT").string("INBOX", "folder"), true},
      {CommandBuilder("UID FETCH").set("1:4").raw("(UID FLAGS)"), true},
      {CommandBuilder("UID SEARCH").raw("ALL"), true},
      {CommandBuilder("STATUS").string("INBOX", "folder").raw("(MESSAGES)"), true},
      {CommandBuilder("NOOP"), true},
      {CommandBuilder("UID STORE").set("5").raw("+FLAGS.SILENT").flags({"\\Deleted"}), false},
      {CommandBuilder("UID MOVE").set("5").string("Trash", "folder"), false},
      {CommandBuilder("UID COPY").set("5").string("Trash", "folder"), false},
      {CommandBuilder("UID EXPUNGE").set("5"), false},
      {CommandBuilder("EXPUNGE"), false},
      {CommandBuilder("CLOSE"), false},
      {CommandBuilder("APPEND").string("Sent", "folder").literal("Hello"), false},
      {CommandBuilder("CREATE").string("Work", "folder"), false},
      {CommandBuilder("DELETE").string("Work", "folder"), false},
      {CommandBuilder("XUNKNOWN"), false},
  };
  for (auto [command, reads] : cases) {
    Result<CommandText> built = command.build();
    ASSERT_TRUE(built.ok());
    // The first piece of the built command is printed on failure, to show which row it was.
    EXPECT_EQ(only_reads(*built), reads) << built->pieces.front();
  }
}

}  // namespace
}  // namespace tovra::imap
