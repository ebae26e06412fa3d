// The built tovramail against a scripted server with GNU Mailutils imap4d's
// ways (no UIDPLUS, MOVE or LIST-STATUS; STATUS names unquoted): a move whose
// originals cannot be expunged without another program's marked message says
// so and never shows them again; a refused command after sign-in is exit 1,
// not the sign-in code; a destination the server lacks is exit 4, by name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cache/account_versions.hpp"
#include "engine/cache/cli_listings.hpp"
#include "engine/sync/header_summary.hpp"
#include "peers/scripted_server.hpp"
#include "run_program.hpp"
#include "store/account_store.hpp"
#include "support/temp_dir.hpp"

namespace tovra::cli::testing::without_uidplus {
namespace {

// The same name and password go into the scripted sign-in and into the saved account, so the
// sign-in the program sends can match the one the script expects.
constexpr const char* kUser = "dana@example.test";
constexpr const char* kPassword = "danapw";

// "Old Mail" with four messages, selected; the client's next tag is a4.
peers::ScriptedServer& old_mail_selected(peers::ScriptedServer& server) {
  // Sign-in takes tags a1 and a2, so SELECT is a3. The client numbers its commands in order, so a
  // command added to or dropped from a script shifts the tag of each one after it, in the expected
  // line and in the tagged reply alike.
  return peers::imap4d_signed_in(server, kUser, kPassword)
      .expect("a3 SELECT \"Old Mail\"\r\n")
      .send(
          "* 4 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 77] UID validity status\r\n"
          "* OK [UIDNEXT 5] Predicted next uid\r\na3 OK [READ-WRITE] SELECT Completed\r\n");
}

// A test writes the whole script first, then calls start(), then listed_before() where the command
// acts on UIDs, and then runs the program. listed_before() needs the account id that start()
// stores.
class WithoutUidplusCommands : public ::testing::Test {
 protected:
  // The server starts first because its port goes into the saved account. No outgoing server is
  // filled in and its password is empty, since these tests only speak IMAP.
  void start() {
    server_.start();
    Account account;
    account.name = "Dana";
    account.email = kUser;
    account.incoming.host = "127.0.0.1";
    account.incoming.port = server_.port();
    account.incoming.security = Security::none;
    account.incoming.username = kUser;
    Result<Account> saved = upsert_account(home_.config_dir(), account, PasswordSecrets{kPassword, ""});
    ASSERT_TRUE(saved.ok());
    account_id_ = saved->id;
  }

  // What tovramail's listing of the folder leaves behind, without scripting
  // the listing itself: one that showed no UIDVALIDITY, so the script's
  // commands stay those of an action with nothing to compare.
  void listed_before(const std::string& folder) {
    // The listing is recorded with 0 in place of a UIDVALIDITY and with the account version read
    // from this same cache, so it belongs to the account as start() just saved it. A failed ASSERT
    // here ends this helper, not the test that called it.
    auto cache = open_cache(home_.config_dir());
    ASSERT_TRUE(cache.ok()) << cache.error();
    Result<std::int64_t> version = account_version(*cache, account_id_);
    ASSERT_TRUE(version.ok()) << version.error();
    ASSERT_TRUE(record_cli_listing(*cache, account_id_, folder, CliListing{0, *version}).ok());
  }

  ProgramRun run(const std::vector<std::string>& args) { return run_tovramail(args, isolated_env(home_)); }

  // One home serves each run in a test, so a second run works on the same account and cache as the
  // first.
  tovra::testing::IsolatedHome home_;
  peers::ScriptedServer server_;
  std::string account_id_;
};

// The first connection carries the move, the second the listing after it. UID MOVE is refused, so
// the program copies, asks for the capabilities again, selects the folder anew, marks UIDs 1 and 2
// and then searches for everything marked. The answer 1 2 4 holds one message that is not its own.
// A plain EXPUNGE removes all marked messages in a folder, so UID 4 would go too, and the script
// therefore ends at a15 without one.
TEST_F(WithoutUidplusCommands, MoveBesideAnotherProgramsMarkSaysSoAndTheOriginalsNeverShowAgain) {
  // The Archive folder is found by its name: imap4d has no SPECIAL-USE.
  peers::imap4d_signed_in(server_, kUser, kPassword)
      .expect("a3 LIST \"\" \"*\"\r\n")
      .send("* LIST (\\NoInferiors) \"/\" INBOX\r\n* LIST () \"/\" \"Old Mail\"\r\n* LIST () \"/\" Archive\r\n"
            "a3 OK LIST Completed\r\n")
      .expect("a4 NOOP\r\n")
      .send("a4 OK NOOP Completed\r\n")
      .expect("a5 SELECT \"Old Mail\"\r\n")
      .send(
          "* 4 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 77] UID validity status\r\n"
          "* OK [UIDNEXT 5] Predicted next uid\r\na5 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a6 UID SEARCH UNDELETED UID 1:2\r\n")
      .send("* SEARCH 1 2\r\na6 OK UID SEARCH Completed\r\n")
      .expect("a7 NOOP\r\n")
      .send("a7 OK NOOP Completed\r\n")
      .expect("a8 STATUS \"Old Mail\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS Old Mail (MESSAGES 4 UNSEEN 3)\r\na8 OK STATUS Completed\r\n")
      .expect("a9 UID MOVE 1:2 \"Archive\"\r\n")
      .send("a9 BAD UID MOVE Unknown uid command\r\n")
      .expect("a10 UID COPY 1:2 \"Archive\"\r\n")
      .send("a10 OK UID COPY Completed\r\n")
      .expect("a11 CAPABILITY\r\n")
      .send(std::string(peers::kImap4dCapabilities) + "a11 OK CAPABILITY Completed\r\n")
      .expect("a12 SELECT \"Old Mail\"\r\n")
      .send("* 4 EXISTS\r\n* OK [UIDVALIDITY 77] UID validity status\r\na12 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a13 UID STORE 1:2 +FLAGS.SILENT (\\Deleted \\Seen)\r\n")
      .send("a13 OK UID STORE Completed\r\n")
      .expect("a14 SELECT \"Old Mail\"\r\n")
      .send("* 4 EXISTS\r\n* OK [UIDVALIDITY 77] UID validity status\r\na14 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a15 UID SEARCH DELETED\r\n")
      .send("* SEARCH 1 2 4\r\na15 OK UID SEARCH Completed\r\n");  // 4: marked by another program
  // What follows is scripted for the second run, which signs in afresh, so its tags begin again at
  // a1.
  server_.next_connection();
  old_mail_selected(server_)
      .expect("a4 STATUS \"Old Mail\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS Old Mail (MESSAGES 4 UNSEEN 3)\r\na4 OK STATUS Completed\r\n")
      .expect("a5 FETCH 1:4 (UID)\r\n")
      .send(
          "* 1 FETCH (UID 1)\r\n* 2 FETCH (UID 2)\r\n* 3 FETCH (UID 3)\r\n* 4 FETCH (UID 4)\r\na5 OK FETCH "
          "Completed\r\n")
      .expect("a6 NOOP\r\n")
      .send("a6 OK NOOP Completed\r\n")
      .expect("a7 STATUS \"Old Mail\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS Old Mail (MESSAGES 4 UNSEEN 3)\r\na7 OK STATUS Completed\r\n")
      .expect("a8 UID FETCH 1:4 " + std::string(kEnvelopeFetchItems) + "\r\n")
      .send(peers::imap_summary_reply(1, 1, "\\Deleted", "moved one") +
            peers::imap_summary_reply(2, 2, "\\Seen \\Deleted", "moved two") +
            peers::imap_summary_reply(3, 3, "", "stays") +
            peers::imap_summary_reply(4, 4, "\\Deleted", "marked elsewhere") + "a8 OK UID FETCH Completed\r\n");
  start();
  listed_before("Old Mail");
  // The destination is typed in lower case, while the copy and the printed result use Archive, the
  // spelling from the server's LIST reply.
  ProgramRun moved = run({"move", "-a", "Dana", "-f", "Old Mail", "-u", "1,2", "--to", "archive"});
  EXPECT_EQ(moved.exit_code, 0) << moved.err;
  // The copies are in Archive, so the move counts as done and exits 0, although the marked
  // originals stay behind.
  EXPECT_EQ(moved.out,
            "Moved 2 message(s) to Archive. 2 message(s) stay in Old Mail marked as deleted and are no longer shown: "
            "this server can only remove them together with other messages marked there\n");
  ProgramRun listed = run({"list", "-a", "Dana", "-f", "Old Mail", "--refresh"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  // Of the four subjects only "stays" comes without \Deleted. The search for "moved" covers both
  // "moved one" and "moved two".
  EXPECT_NE(listed.out.find("stays"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("moved"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("marked elsewhere"), std::string::npos) << listed.out;
  EXPECT_EQ(server_.finish(), "");
  // This looks at what the server was sent, so an expunge in either form, EXPUNGE or UID EXPUNGE,
  // would be found.
  EXPECT_EQ(server_.received().find("EXPUNGE"), std::string::npos) << "nothing was expunged";
}

// The folder list at a6 supplies the name Trash. After the refused copy at a10 the script expects
// no STORE: with no copy in Trash, UID 3 must not be marked as deleted in Old Mail.
TEST_F(WithoutUidplusCommands, ARefusedCommandAfterSignInIsAFailureNotASignInProblem) {
  // The delete is a move to Trash; a server without MOVE gets a copy, which
  // is never tried twice.
  old_mail_selected(server_)
      .expect("a4 UID SEARCH UNDELETED UID 3\r\n")
      .send("* SEARCH 3\r\na4 OK UID SEARCH Completed\r\n")
      .expect("a5 NOOP\r\n")
      .send("a5 OK NOOP Completed\r\n")
      .expect("a6 LIST \"\" \"*\"\r\n")
      .send(
          "* LIST (\\NoInferiors) \"/\" INBOX\r\n* LIST () \"/\" \"Old Mail\"\r\n* LIST () \"/\" Trash\r\n"
          "a6 OK LIST Completed\r\n")
      .expect("a7 NOOP\r\n")
      .send("a7 OK NOOP Completed\r\n")
      .expect("a8 STATUS \"Old Mail\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS Old Mail (MESSAGES 4 UNSEEN 3)\r\na8 OK STATUS Completed\r\n")
      .expect("a9 UID MOVE 3 \"Trash\"\r\n")
      .send("a9 BAD UID MOVE Unknown uid command\r\n")
      .expect("a10 UID COPY 3 \"Trash\"\r\n")
      .send("a10 BAD UID COPY Unknown uid command\r\n");
  start();
  listed_before("Old Mail");
  ProgramRun deleted = run({"delete", "-a", "Dana", "-f", "Old Mail", "-u", "3", "--yes"});
  // The error line carries the server's own text after BAD, without the tag or the status word.
  EXPECT_EQ(deleted.exit_code, 1) << deleted.err;
  EXPECT_EQ(deleted.err,
            "could not copy to Trash: the server did not accept the command: UID COPY Unknown uid command\n");
  EXPECT_EQ(server_.finish(), "");
}

// The copy is answered with NO and TRYCREATE, IMAP's code for a destination that does not exist,
// where the test above gets a plain BAD. That difference turns exit 1 into exit 4. No LIST is
// scripted here, so the name goes out as typed.
TEST_F(WithoutUidplusCommands, AMoveToAFolderTheServerLacksIsNotFoundByName) {
  old_mail_selected(server_)
      .expect("a4 UID SEARCH UNDELETED UID 3\r\n")
      .send("* SEARCH 3\r\na4 OK UID SEARCH Completed\r\n")
      .expect("a5 NOOP\r\n")
      .send("a5 OK NOOP Completed\r\n")
      .expect("a6 STATUS \"Old Mail\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS Old Mail (MESSAGES 4 UNSEEN 3)\r\na6 OK STATUS Completed\r\n")
      .expect("a7 UID MOVE 3 \"Nope/Folder\"\r\n")
      .send("a7 BAD UID MOVE Unknown uid command\r\n")
      .expect("a8 UID COPY 3 \"Nope/Folder\"\r\n")
      .send("a8 NO [TRYCREATE] Mailbox does not exist\r\n");
  start();
  listed_before("Old Mail");
  ProgramRun moved = run({"move", "-a", "Dana", "-f", "Old Mail", "-u", "3", "--to", "Nope/Folder"});
  EXPECT_EQ(moved.exit_code, 4) << moved.err;
  // The message names the folder as it was typed and leaves out the server's wording.
  EXPECT_EQ(moved.err, "could not move to Nope/Folder: not found on the server\n");
  EXPECT_EQ(server_.finish(), "");
}

// IMAP sends names outside ASCII in modified UTF-7, which is base64 of UTF-16 between & and -.
// U+00FC is the bytes 00 FC and becomes &APw-, and U+00C4 is 00 C4 and becomes &AMQ-. No earlier
// listing is recorded, because the command is itself a listing.
TEST_F(WithoutUidplusCommands, AFolderTheServerCannotOpenIsNotFoundByItsDecodedName) {
  // imap4d names the folder in its wire form and says it "could not open"
  // a name that is no folder; a refusal is not asked again.
  peers::imap4d_signed_in(server_, kUser, kPassword)
      .expect("a3 SELECT \"Entw&APw-rfe/&AMQ-rger\"\r\n")
      .send("a3 NO SELECT Could not open Entw&APw-rfe/&AMQ-rger: Not a directory\r\n");
  start();
  ProgramRun listed = run({"list", "-a", "Dana", "-f", "Entw\u00FCrfe/\u00C4rger", "--refresh"});
  EXPECT_EQ(listed.exit_code, 4) << listed.err;
  // The printed name is the decoded one given on the command line, not the wire form that the
  // server repeats in its refusal.
  EXPECT_EQ(listed.err, "could not open Entw\u00FCrfe/\u00C4rger: not found on the server\n");
  EXPECT_EQ(server_.finish(), "");
}

}  // namespace
}  // namespace tovra::cli::testing::without_uidplus
