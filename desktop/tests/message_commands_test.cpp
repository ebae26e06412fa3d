// Opening, marking, searching, moving, archiving and deleting through the
// dispatcher against Dovecot and a cached POP3 account: the answers, what the
// server and the cache hold afterwards, the log lines and what every window
// is told. An action on a message another program has moved away says so.

#include <gtest/gtest.h>

#include "mailbox_fixture.hpp"

namespace tovra::desktop::test {
namespace {

// Begins with header lines and brings its own blank line, so it is appended straight after a
// message's other headers. The HTML part holds one remote image. The attachment's 16 base64
// characters, one of them padding, decode to 11 bytes, the size the open test expects.
const std::string kWithAttachment =
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>See <img src=\"https://tracker.example/p.png\"></p>\r\n"
    "--b\r\nContent-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8gbm90ZXM=\r\n--b--\r\n";

class MessageCommandsTest : public MailboxTest {
 protected:
  // Goes through a vector so that the result is an array whatever the length: uids({7}) gives [7],
  // not a bare number.
  json::Value uids(std::initializer_list<std::uint32_t> list) { return json::Value(std::vector<std::uint32_t>(list)); }
  // Refreshes from the server, because a message moved by a command gets a new UID in its new
  // folder and the old one cannot be used there. Throws unless exactly one message is present, so
  // a test never acts on the wrong one.
  std::uint32_t only_uid(const std::string& folder) {
    json::Value list = rows(account_, folder, true);
    if (list.size() != 1) throw std::runtime_error(folder + " holds " + std::to_string(list.size()) + " messages");
    return list[0]["uid"].get<std::uint32_t>();
  }
};

TEST_F(MessageCommandsTest, OpenMessageAnswersTheWholeViewAndNeverMarksItRead) {
  deliver("INBOX", "From: Ann <ann@example.test>\r\nTo: me@example.test\r\nCc: Cy <cy@example.test>\r\n"
                       "Subject: report\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <r@example.test>\r\n" +
                       kWithAttachment);
  const std::uint32_t uid = uid_of(rows(account_, "INBOX"), "report");
  Answer opened = call("open_message", in(account_, "INBOX", {{"uid", uid}}));
  ASSERT_TRUE(opened.ok) << opened.value;
  std::vector<std::string> keys;
  for (auto& [key, value] : opened.value.items()) keys.push_back(key);
  // The vector keeps the order of the answer, so this pins the sequence of the keys as well as
  // their names. A field added to the view has to be added here at the same place.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "account_id", "folder", "uid", "message_id", "subject", "from", "to", "to_more", "date", "size",
                      "seen", "flagged", "answered", "draft", "deleted", "has_attachments", "preview", "thread_id",
                      "bulk", "cc", "cc_more", "bcc", "bcc_more", "reply_to", "reply_to_more", "in_reply_to", "references", "html", "text", "blocked_images", "image_pixels", "attachments",
                      "invitation", "unsubscribe"}));
  EXPECT_EQ(opened.value["account_id"], account_.id);
  EXPECT_EQ(opened.value["uid"], uid);
  EXPECT_EQ(json::compact(opened.value["cc"]), R"([{"name":"Cy","address":"cy@example.test"}])");
  EXPECT_EQ(json::compact(opened.value["attachments"]),
            R"([{"index":0,"name":"notes.txt","mime":"text/plain","size":11,"inline":false,"content_id":""}])");
  // The one image of the HTML part is held back by default. Asking for remote images brings the
  // count to 0 for the same message.
  EXPECT_EQ(opened.value["blocked_images"], 1);
  EXPECT_EQ(call("open_message", in(account_, "INBOX", {{"uid", uid}, {"loadRemoteImages", true}})).value["blocked_images"], 0);

  // Still unread, in the cache and on the server.
  EXPECT_FALSE(row_of(rows(account_, "INBOX"), "report")["seen"].get<bool>());
  // The order matters: the row is first read from the cache, then refreshed. The other way round,
  // the refresh could overwrite a wrong flag in the cache before it was seen.
  EXPECT_FALSE(row_of(rows(account_, "INBOX", true), "report")["seen"].get<bool>());

  // Once opened it is cached: it opens for a paused account; another does not.
  Account paused = account_;
  paused.paused = true;
  // Saving is enough for the next command to see the pause. The message opened above is answered
  // from the cache, while uid + 1 was never opened and would need the server, so it meets the
  // refusal.
  store(paused);
  EXPECT_TRUE(call("open_message", in(account_, "INBOX", {{"uid", uid}})).ok);
  EXPECT_EQ(call("open_message", in(account_, "INBOX", {{"uid", uid + 1}})), error(account_.name + " is paused"));
}

// A body that makes the HTML parser abort ends only the helper its parse ran
// in: received over IMAP or POP3 it is listed once however often the folder
// is refreshed, opens as its text under the line, and the next message opens
// as ever.
TEST_F(MessageCommandsTest, MarkupThatEndsTheParserOpensAsItsText) {
  // Both messages are HTML, and only the first has the markup that ends the parser. The second
  // shows that parsing goes on working afterwards.
  const std::string cells = message("ann@example.test", "cells", 1, "Content-Type: text/html; charset=utf-8\r\n",
                                    "<p>Dear Bob,</p><table><svg><td><foreignObject><select></table>\r\n");
  const std::string plain = message("ann@example.test", "plain", 2, "Content-Type: text/html; charset=utf-8\r\n",
                                    "<p>Hello <b>there</b></p>\r\n");
  deliver("INBOX", cells);
  deliver("INBOX", plain);
  const Account pop = pop3_account_with({cells, plain});
  // Only the paragraph's text survives. The table, svg and select that follow hold no text of
  // their own and so add nothing.
  const std::string as_text = "<p>The layout of this message is too complex to show; here is its text.</p>"
                              "<div class=\"mail-plain\">Dear Bob,\n</div>";
  for (const Account& account : {account_, pop}) {
    json::Value list;
    // Only the last list is kept. A message stored again at each refresh would appear several
    // times in it, and the exact comparison below would fail. Rows come newest first, so day 2
    // stands before day 1.
    for (int refresh = 0; refresh < 3; ++refresh) list = rows(account, "INBOX", true);
    ASSERT_EQ(subjects(list), (std::vector<std::string>{"plain", "cells"})) << account.name;
    Answer opened = call("open_message", in(account, "INBOX", {{"uid", uid_of(list, "cells")}}));
    ASSERT_TRUE(opened.ok) << opened.value;
    EXPECT_EQ(opened.value["html"], as_text) << account.name;
    Answer next = call("open_message", in(account, "INBOX", {{"uid", uid_of(list, "plain")}}));
    ASSERT_TRUE(next.ok) << next.value;
    // Searches for the paragraph instead of comparing the whole, so whatever the view puts around
    // it does not matter here.
    EXPECT_NE(next.value["html"].get<std::string>().find("<p>Hello <b>there</b></p>"), std::string::npos)
        << next.value["html"];
  }
}

TEST_F(MessageCommandsTest, OpenMessageFailures) {
  // The arguments are written out because in() needs an account and, given a UID, would first ask
  // for a listing of a folder that this unknown account does not have.
  EXPECT_EQ(call("open_message", {{"accountId", "nobody"}, {"folder", "INBOX"}, {"uid", 1}}),
            error("no account with id nobody"));
  deliver("INBOX", message("a@example.test", "only", 1));
  rows(account_, "INBOX");
  EXPECT_EQ(call("open_message", in(account_, "INBOX", {{"uid", 4242}})), error("no message with UID 4242 in folder INBOX"));
}

TEST_F(MessageCommandsTest, SetSeenAndSetFlaggedReachTheServerThenTheCache) {
  deliver("INBOX", message("a@example.test", "one", 1));
  deliver("INBOX", message("a@example.test", "two", 2));
  json::Value list = rows(account_, "INBOX");
  const std::uint32_t one = uid_of(list, "one"), two = uid_of(list, "two");

  // A UID the folder does not hold is named as gone, the others are marked.
  EXPECT_EQ(call("set_seen", in(account_, "INBOX", {{"uids", uids({one, one, 999})}, {"seen", true}})),
            ok(json::Value{{"note", "message 999 is no longer in INBOX"}}));
  EXPECT_EQ(call("set_flagged", in(account_, "INBOX", {{"uids", uids({two})}, {"flagged", true}})), ok(nullptr));
  // An empty list is a success that changes nothing, not an error.
  EXPECT_EQ(call("set_seen", in(account_, "INBOX", {{"uids", json::Value::array()}, {"seen", true}})), ok(nullptr));
  for (bool refresh : {false, true}) {  // the cache, then the server's flags
    // The cache is read first. A refresh brings in the server's flags and would hide a command
    // that had changed the server but not the cached row.
    json::Value now = rows(account_, "INBOX", refresh);
    EXPECT_TRUE(row_of(now, "one")["seen"].get<bool>()) << refresh;
    EXPECT_FALSE(row_of(now, "two")["seen"].get<bool>()) << refresh;  // only the star changed
    EXPECT_TRUE(row_of(now, "two")["flagged"].get<bool>()) << refresh;
  }
  EXPECT_EQ(call("set_seen", in(account_, "INBOX", {{"uids", uids({one})}, {"seen", false}})), ok(nullptr));
  EXPECT_FALSE(row_of(rows(account_, "INBOX", true), "one")["seen"].get<bool>());

  // A refused STORE leaves the cache as it was; marking logs nothing.
  EXPECT_FALSE(call("set_flagged", in(account_, "No Such Folder", {{"uids", uids({one})}, {"flagged", true}})).ok);
  EXPECT_EQ(call("set_seen", in(account_, "INBOX", {{"uids", uids({one})}})).value,
            "invalid args `seen` for command `set_seen`: command set_seen missing required key seen");
  // "message(s)" is the wording shared by the log lines for moving and deleting, so its absence
  // shows that marking wrote no such line.
  for (const std::string& line : log()) EXPECT_EQ(line.find("message(s)"), std::string::npos) << line;
}

TEST_F(MessageCommandsTest, MoveArchiveAndDeleteMoveOnTheServerForgetTheCachedRowsAndLog) {
  for (const std::string subject : {"moved", "archived", "deleted"}) deliver("INBOX", message("a@example.test", subject, 1));
  // One listing serves all three actions: a UID stays with its message while others leave the
  // folder.
  json::Value list = rows(account_, "INBOX");
  EXPECT_EQ(call("move_messages", in(account_, "INBOX", {{"uids", uids({uid_of(list, "moved")})}, {"dest", "Junk"}})),
            ok(nullptr));
  EXPECT_EQ(call("archive_messages", in(account_, "INBOX", {{"uids", uids({uid_of(list, "archived")})}})), ok(nullptr));
  EXPECT_EQ(call("delete_messages", in(account_, "INBOX", {{"uids", uids({uid_of(list, "deleted")})}})), ok(nullptr));

  // Read without a refresh, so the rows must have been removed by the commands themselves.
  EXPECT_TRUE(rows(account_, "INBOX").empty());  // the cached rows went with them
  EXPECT_EQ(subjects(rows(account_, "Junk", true)), (std::vector<std::string>{"moved"}));
  EXPECT_EQ(subjects(rows(account_, "Archive", true)), (std::vector<std::string>{"archived"}));
  EXPECT_EQ(subjects(rows(account_, "Trash", true)), (std::vector<std::string>{"deleted"}));

  // Deleting inside Trash removes it for good.
  EXPECT_EQ(call("delete_messages", in(account_, "Trash", {{"uids", uids({only_uid("Trash")})}})), ok(nullptr));
  EXPECT_TRUE(rows(account_, "Trash", true).empty());
  // The whole log is compared. One connection line for all the calls shows that the session is
  // reused, and the refreshing lists add no lines. Archiving is logged as a move to its folder,
  // while deleting names the folder the message left.
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "Connected: " + account_.name + " (localhost:" + std::to_string(port()) + ")",
                       "Moved 1 message(s) to Junk (" + account_.name + ")",
                       "Moved 1 message(s) to Archive (" + account_.name + ")",
                       "Deleted 1 message(s) from INBOX (" + account_.name + ")",
                       "Deleted 1 message(s) from Trash (" + account_.name + ")"}));
}

// What each action changed reaches every window: the rows that left the
// folder, or the flag and its value.
TEST_F(MessageCommandsTest, EveryWindowIsToldWhatAnActionChanged) {
  for (const std::string subject : {"starred", "archived"}) deliver("INBOX", message("a@example.test", subject, 1));
  json::Value list = rows(account_, "INBOX");
  const std::uint32_t starred = uid_of(list, "starred"), archived = uid_of(list, "archived");
  // Fatal on failure, since the expected events below make sense only if both actions succeeded.
  ASSERT_EQ(call("set_flagged", in(account_, "INBOX", {{"uids", uids({starred})}, {"flagged", true}})), ok(nullptr));
  ASSERT_EQ(call("archive_messages", in(account_, "INBOX", {{"uids", uids({archived})}})), ok(nullptr));
  std::vector<std::string> told;
  // Events are kept in the order sent and compared as compact text, so key order counts too.
  // Exactly two are expected: listing the folder must not announce a change.
  for (const auto& event : shell_.events_named("mail-changed")) told.push_back(json::compact(event.payload));
  const std::string where = R"({"account_id":")" + account_.id + R"(","folder":"INBOX","uids":[)";
  EXPECT_EQ(told, (std::vector<std::string>{where + std::to_string(starred) + R"(],"flagged":true})",
                                            where + std::to_string(archived) + R"(],"removed":true})"}));
}

// Another program moved the message away after it was listed: every action
// on it says it is no longer in the folder, does nothing on the server, and
// the row that would go on showing it leaves the cache; the windows are told.
TEST_F(MessageCommandsTest, AnActionOnAMessageAnotherProgramMovedSaysItIsGone) {
  deliver("INBOX", message("a@example.test", "stays", 1));
  deliver("INBOX", message("a@example.test", "moved away", 2));
  const std::uint32_t gone = uid_of(rows(account_, "INBOX", true), "moved away");
  struct Case {
    std::string command;
    json::Value extra;
  };
  // Covers both kinds of action, those that move messages and those that set flags. The extras
  // hold what each command needs besides the UIDs.
  const Case cases[] = {
      {"archive_messages", json::Value::object()},
      {"delete_messages", json::Value::object()},
      {"move_messages", {{"dest", "Junk"}}},
      {"set_flagged", {{"flagged", true}}},
      {"set_seen", {{"seen", true}}},
  };
  // Done after the listing, so the cache still holds a row for a message that the server no longer
  // has in INBOX.
  sync_testing::dovecot().move(user_, gone, "INBOX", "Junk");
  for (const Case& c : cases) {
    json::Value args = in(account_, "INBOX", {{"uids", uids({gone})}});
    args.update(c.extra);
    EXPECT_EQ(call(c.command, args), error("that message is no longer in INBOX")) << c.command;
    // Checked after each command. The first one already drops the row, and the later ones must
    // give the same error without it and leave the other message alone.
    EXPECT_EQ(subjects(rows(account_, "INBOX")), std::vector<std::string>{"stays"}) << c.command;
  }
  EXPECT_TRUE(rows(account_, "Archive", true).empty());
  EXPECT_TRUE(rows(account_, "Trash", true).empty());
  EXPECT_EQ(subjects(rows(account_, "Junk", true)), std::vector<std::string>{"moved away"});
  // The copy in Junk is still the only one and has no star, so set_flagged did not follow the
  // message to its new folder.
  EXPECT_FALSE(row_of(rows(account_, "Junk", true), "moved away")["flagged"].get<bool>());
  for (const std::string& line : log()) EXPECT_EQ(line.find("message(s)"), std::string::npos) << line;
  const auto told = shell_.events_named("mail-changed");
  // Must stop the test when empty, because back() on an empty list is undefined.
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(json::compact(told.back().payload), R"({"account_id":")" + account_.id +
                                                    R"(","folder":"INBOX","uids":[)" + std::to_string(gone) +
                                                    R"(],"removed":true})");
}

TEST_F(MessageCommandsTest, ActionRefusals) {
  // No message is delivered in this test, so UID 1 names nothing. The refusals below have to come
  // before the UID is looked at.
  const json::Value one = uids({1});
  EXPECT_EQ(call("move_messages", {{"accountId", "x"}, {"folder", "INBOX"}, {"uids", one}, {"dest", "Junk"}}),
            error("no account with id x"));
  Account paused = account_;
  paused.paused = true;
  store(paused);
  for (const char* name : {"archive_messages", "delete_messages"}) {
    EXPECT_EQ(call(name, in(account_, "INBOX", {{"uids", one}})), error(account_.name + " is paused")) << name;
  }
  EXPECT_EQ(call("move_messages", in(account_, "INBOX", {{"uids", one}, {"dest", "Junk"}})), error(account_.name + " is paused"));
  EXPECT_EQ(call("search_messages", in(account_, "INBOX", {{"query", "x"}})), error(account_.name + " is paused"));

  // A folder list that cannot be read is never taken for a missing Archive
  // or Trash folder.
  Account unreachable = account_;
  // The pause has to be lifted again, or the commands would answer with it and never try to
  // connect.
  unreachable.paused = false;
  unreachable.incoming.port = 1;  // refused at once
  store(unreachable);
  // Each command looks for the folder of its own role, and the error names that role.
  for (const auto& [name, role] : {std::pair{"archive_messages", "Archive"}, std::pair{"delete_messages", "Trash"}}) {
    Answer answer = call(name, in(account_, "INBOX", {{"uids", one}}));
    ASSERT_FALSE(answer.ok) << name;
    const std::string expected = std::string("could not find the ") + role + " folder: ";
    // Only the start is compared, because the rest is the connection's own error text. With
    // position 0, rfind tests for a prefix: it gives 0 on a match and npos otherwise.
    EXPECT_EQ(answer.value.get<std::string>().rfind(expected, 0), 0u) << answer.value;
  }
  // Neither the refusals nor the failed connections may leave a line in the log.
  EXPECT_TRUE(log().empty());
}

// The page passes folders in the server's form; its errors name them as
// people read them, without the server's own words ([TRYCREATE] …).
TEST_F(MessageCommandsTest, ErrorsNameFoldersAsPeopleReadThem) {
  deliver("INBOX", message("a@example.test", "stays", 1));
  const json::Value uid = uids({uid_of(rows(account_, "INBOX", true), "stays")});
  // Modified UTF-7, the form IMAP uses for folder names: "&AOk-" stands for U+00E9, so the
  // readable name below has one letter in its place. The second pair does the same for Cyrillic
  // and for a name with a hierarchy separator.
  const std::string meetings = "R&AOk-unions 2027";
  const std::string meetings_read = "R\u00E9unions 2027";
  const std::string documents = "&BBQEPgQ6BEMEPAQ1BD0EQgRL-/&ANw-nter";
  const std::string documents_read =
      "\u0414\u043E\u043A\u0443\u043C\u0435\u043D\u0442\u044B/\u00DCnter";
  struct Case {
    std::string command;
    json::Value args;
    std::string error;
  };
  // The first three fail on opening the source folder, so the UID from INBOX passed to
  // archive_messages never matters. The last two open INBOX and fail on the destination, which
  // changes the wording to "could not move to".
  const Case cases[] = {
      {"list_messages", in(account_, meetings, {{"refresh", true}}),
       "could not open " + meetings_read + ": not found on the server"},
      {"search_messages", in(account_, meetings, {{"query", "x"}}),
       "could not open " + meetings_read + ": not found on the server"},
      {"archive_messages", in(account_, meetings, {{"uids", uid}}),
       "could not open " + meetings_read + ": not found on the server"},
      {"move_messages", in(account_, "INBOX", {{"uids", uid}, {"dest", documents}}),
       "could not move to " + documents_read + ": not found on the server"},
      {"move_messages", in(account_, "INBOX", {{"uids", uid}, {"dest", "Nope/Folder"}}),
       "could not move to Nope/Folder: not found on the server"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), error(c.error)) << c.command;
  // Refreshed from the server: a move that failed must leave the message where it was.
  EXPECT_EQ(subjects(rows(account_, "INBOX", true)), std::vector<std::string>{"stays"});
}

TEST_F(MessageCommandsTest, SearchSendsTheQueryQuotedAndAnswersTheHighestUids) {
  // This one lacks the searched text. The other two contain it with its quotes and backslash, the
  // two characters that must be escaped inside an IMAP quoted string.
  deliver("INBOX", message("a@example.test", "plain", 1, "", "nothing here\r\n"));
  deliver("INBOX", message("a@example.test", "quoted-1", 2, "", "say \"hi\\there\" now\r\n"));
  deliver("INBOX", message("a@example.test", "quoted-2", 3, "", "say \"hi\\there\" again\r\n"));
  Answer found = call("search_messages", in(account_, "INBOX", {{"query", "\"hi\\there\""}}));
  ASSERT_TRUE(found.ok) << found.value;
  std::vector<std::string> names = subjects(found.value);
  // Sorted because only the set of matches is checked here, not the order of the answer.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"quoted-1", "quoted-2"}));
  EXPECT_EQ(found.value[0]["account_id"], account_.id);
  // With a limit of 1 the highest UID wins, which is the message delivered last.
  EXPECT_EQ(subjects(call("search_messages", in(account_, "INBOX", {{"query", "hi"}, {"limit", 1}})).value),
            (std::vector<std::string>{"quoted-2"}));
  // IMAP commands end at a line break, so such a query is refused instead of being sent.
  EXPECT_EQ(call("search_messages", in(account_, "INBOX", {{"query", "a\r\nb"}})),
            error("the search text contains a line break or NUL character"));
}

TEST_F(MessageCommandsTest, Pop3MessagesOpenMarkAndDeleteInTheCacheOnly) {
  Account pop = pop3_account_with({message("ann@example.test", "kept", 1), message("ann@example.test", "dropped", 2)});
  json::Value list = rows(pop, "INBOX");
  ASSERT_EQ(subjects(list), (std::vector<std::string>{"dropped", "kept"}));
  const std::uint32_t kept = uid_of(list, "kept"), dropped = uid_of(list, "dropped");

  pop.paused = true;  // nothing below needs the server
  store(pop);
  EXPECT_EQ(call("open_message", in(pop, "INBOX", {{"uid", kept}})).value["subject"], "kept");
  // Works while the account is paused, since for POP3 the flag is kept in the cache and there is
  // no server copy to change.
  EXPECT_EQ(call("set_seen", in(pop, "INBOX", {{"uids", uids({kept})}, {"seen", true}})), ok(nullptr));
  EXPECT_TRUE(row_of(rows(pop, "INBOX"), "kept")["seen"].get<bool>());
  EXPECT_EQ(call("delete_messages", in(pop, "INBOX", {{"uids", uids({dropped})}})), ok(nullptr));
  EXPECT_EQ(subjects(rows(pop, "INBOX")), (std::vector<std::string>{"kept"}));

  // Lifted so that the errors below are about POP3 itself and not about the pause.
  pop.paused = false;
  store(pop);
  EXPECT_EQ(call("archive_messages", in(pop, "INBOX", {{"uids", uids({kept})}})), error("this account has no Archive folder"));
  const std::string no_folders = pop.name + " is a POP3 account \u2014 it has no server-side folders";
  EXPECT_EQ(call("move_messages", in(pop, "INBOX", {{"uids", uids({kept})}, {"dest", "Junk"}})), error(no_folders));
  EXPECT_EQ(call("search_messages", in(pop, "INBOX", {{"query", "kept"}})), error(no_folders));
  // The deleted message is gone from the cache, and a POP3 account has no folder to fetch it from,
  // so opening it gives the same error as the folder commands.
  EXPECT_EQ(call("open_message", in(pop, "INBOX", {{"uid", dropped}})), error(no_folders));
  // Deleting from the cache alone writes no "Deleted" line, unlike a deletion on an IMAP server.
  for (const std::string& line : log()) EXPECT_EQ(line.find("message(s)"), std::string::npos) << line;
}

}  // namespace
}  // namespace tovra::desktop::test
