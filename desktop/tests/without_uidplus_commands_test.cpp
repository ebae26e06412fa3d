// Archiving through the dispatcher on a scripted server with GNU Mailutils
// imap4d's ways (no UIDPLUS, MOVE or SPECIAL-USE): another program's message
// marked \Deleted in the folder keeps the originals from being expunged, and
// the answer says they stay marked.

#include <gtest/gtest.h>

#include "desktop_fixture.hpp"
#include "engine/imap/dovecot_account.hpp"
#include "engine/imap/pool.hpp"
#include "peers/scripted_server.hpp"

namespace tovra::desktop::test {
namespace {

class WithoutUidplusCommands : public DesktopTest {};

TEST_F(WithoutUidplusCommands, ArchivingBesideAnotherProgramsMarkSaysTheOriginalsStayMarked) {
  peers::ScriptedServer server;
  peers::imap4d_signed_in(server, "dana@example.test", "pw")
      .expect("a3 LIST \"\" \"*\"\r\n")
      .send("* LIST (\\NoInferiors) \"/\" INBOX\r\n* LIST () \"/\" Archive\r\na3 OK LIST Completed\r\n")
      .expect("a4 NOOP\r\n")
      .send("a4 OK NOOP Completed\r\n")
      .expect("a5 SELECT \"INBOX\"\r\n")
      .send("* 3 EXISTS\r\n* OK [UIDVALIDITY 9] UID validity status\r\na5 OK [READ-WRITE] SELECT Completed\r\n")
      // The message is asked for first: only one the folder still holds is moved.
      .expect("a6 UID SEARCH UNDELETED UID 7\r\n")
      .send("* SEARCH 7\r\na6 OK UID SEARCH Completed\r\n")
      .expect("a7 NOOP\r\n")
      .send("a7 OK NOOP Completed\r\n")
      .expect("a8 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS INBOX (MESSAGES 3 UNSEEN 0)\r\na8 OK STATUS Completed\r\n")
      .expect("a9 UID MOVE 7 \"Archive\"\r\n")
      .send("a9 BAD UID MOVE Unknown uid command\r\n")
      .expect("a10 UID COPY 7 \"Archive\"\r\n")
      .send("a10 OK UID COPY Completed\r\n")
      .expect("a11 CAPABILITY\r\n")
      .send(std::string(peers::kImap4dCapabilities) + "a11 OK CAPABILITY Completed\r\n")
      .expect("a12 SELECT \"INBOX\"\r\n")
      .send("* 3 EXISTS\r\n* OK [UIDVALIDITY 9] UID validity status\r\na12 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a13 UID STORE 7 +FLAGS.SILENT (\\Deleted \\Seen)\r\n")
      .send("a13 OK UID STORE Completed\r\n")
      .expect("a14 SELECT \"INBOX\"\r\n")
      .send("* 3 EXISTS\r\n* OK [UIDVALIDITY 9] UID validity status\r\na14 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a15 UID SEARCH DELETED\r\n")
      .send("* SEARCH 7 8\r\na15 OK UID SEARCH Completed\r\n");
  server.start();

  Account account = imap::testing::dovecot_account(Security::none, server.port(), "dana@example.test");
  account.name = "Dana";
  account.incoming.host = "127.0.0.1";
  account = save(account, PasswordSecrets{"pw", ""});

  json::Value note = json::Value::object();
  note["note"] =
      "1 message(s) stay in INBOX marked as deleted and are no longer shown: this server can only remove them "
      "together with other messages marked there";
  json::Value uids = json::Value::array();
  uids.push_back(7);
  EXPECT_EQ(call("archive_messages", listed_now({{"accountId", account.id}, {"folder", "INBOX"}, {"uids", uids}})),
            ok(note));
  if (auto slot = imap::session_slot(state().pool, account.id)) {
    if (auto held = (*slot)->lock()) (*held)->reset();  // no LOGOUT: the script has ended
  }
  EXPECT_EQ(server.finish(), "");
  EXPECT_EQ(server.received().find("EXPUNGE"), std::string::npos);
}

}  // namespace
}  // namespace tovra::desktop::test
