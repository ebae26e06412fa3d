// accounts, folders, list, read and search run as the built tovramail against
// Dovecot: their text and JSON, exit codes and refusals.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "mail_fixture.hpp"

namespace tovra::cli::testing {
namespace {

// Checks what the reading commands print and return by putting mail on a real server, running the
// program through run() or run_json(), and comparing text, JSON fields and exit codes. State
// carries over between the runs of one test: a first list fills the cache that later lists answer
// from, and --refresh brings in what was delivered since, so the order of deliveries and runs
// matters. UIDs come from uids() or from a list's JSON and feed the commands that take -u.
// Accounts stored with save() change what the following runs see. The exit codes tell outcomes
// apart: 0 for success, 5 for nothing to show, 4 for not found, 3 for a refused sign-in, 2 for
// unusable search text and 1 for other refusals.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ReadingCommands : public MailCommands {
 protected:
  // Many expected numbers below rest on this mailbox: three messages a day apart, delivered oldest
  // first, with "first" already seen, so two are unread. The word "needle" is in "second" alone.
  // That message replaces the default body, which is why a search for "Hello" finds two messages
  // and not three.
  void three_messages() {
    deliver("INBOX", mail("first", "Mon, 01 Jan 2024 10:00:00 +0000"), true);
    deliver("INBOX", mail("second", "Tue, 02 Jan 2024 10:00:00 +0000", "The needle is here.\r\n"));
    deliver("INBOX", mail("third", "Wed, 03 Jan 2024 10:00:00 +0000"));
  }
};

// Compares the accounts text byte for byte, so a change of column widths shows up here, then
// checks the same facts in the JSON.
TEST_F(ReadingCommands, AccountsAndFolders) {
  ProgramRun accounts = run({"accounts"});
  EXPECT_EQ(accounts.exit_code, 0) << accounts.err;
  const std::string summary = "IMAP · localhost:" + std::to_string(shared_dovecot().imap_port()) + " · password";
  // The columns are a name padded to 17 characters, an address padded to 34 and one space, then
  // the summary; a user name of 20 characters gets 14 spaces of padding. The subtraction is
  // unsigned, so the user name must not be longer than 34 characters. The second line is indented
  // by the same 17 characters and so starts under the address.
  EXPECT_EQ(accounts.out, "Work             " + user_.name + std::string(34 - user_.name.size(), ' ') + " " +
                              summary + "\n" + std::string(17, ' ') + "unified\n");
  auto json = run_json({"accounts"});
  ASSERT_EQ(json["accounts"].size(), 1u);
  EXPECT_EQ(json["accounts"][0]["summary"], summary);
  EXPECT_EQ(json["accounts"][0]["has_signature"], false);
  EXPECT_EQ(json["ok"], true);

  deliver("INBOX", mail("unread", "Mon, 01 Jan 2024 10:00:00 +0000"));
  deliver("INBOX", mail("read", "Tue, 02 Jan 2024 10:00:00 +0000"), /*seen=*/true);
  // The account is found although the typed name has spaces around it and differs in case. The run
  // after it picks the same account by its user name, and the JSON still reports it as "Work".
  ProgramRun folders = run({"folders", "-a", "  work  "});
  EXPECT_EQ(folders.exit_code, 0) << folders.err;
  EXPECT_TRUE(has(folders.out, "INBOX  [inbox]\n")) << folders.out;
  EXPECT_TRUE(has(folders.out, "Archive  [archive]\n")) << folders.out;
  auto listed = run_json({"folders", "-a", user_.name});
  EXPECT_EQ(listed["account"], "Work");
  EXPECT_EQ(listed["folders"][0]["path"], "INBOX");
  EXPECT_EQ(listed["folders"][0]["role"], "inbox");
  // Both deliveries count towards the total, while the one delivered as seen is left out of the
  // unseen number: 2 and 1.
  EXPECT_EQ(listed["folders"][0]["total"], 2);
  EXPECT_EQ(listed["folders"][0]["unseen"], 1);
}

// Dovecot keeps "Entwürfe" as "Entw&APw-rfe": shown decoded, under its
// parent where it has one, and taken back in either form.
TEST_F(ReadingCommands, FoldersAsATreeOfDecodedNamesThatCommandsTakeBack) {
  shared_dovecot().create_folder(user_.name, "Archive/2024");
  shared_dovecot().create_folder(user_.name, "Entw&APw-rfe");
  deliver("Entw&APw-rfe", mail("draft one", "Mon, 01 Jan 2024 10:00:00 +0000"));
  ProgramRun folders = run({"folders", "-a", "Work"});
  EXPECT_EQ(folders.exit_code, 0) << folders.err;
  // The whole output is compared, which fixes the order too: the inbox first, a child folder
  // indented by two spaces right after its parent, and the folder without a role or parent at the
  // end.
  EXPECT_EQ(folders.out,
            "INBOX  [inbox]\nDrafts  [drafts]\nSent  [sent]\nArchive  [archive]\n  Archive/2024\nJunk  [junk]\n"
            "Trash  [trash]\nEntw\xC3\xBCrfe\n");
  auto listed = run_json({"folders", "-a", "Work"});
  const auto& last = listed["folders"].back();
  EXPECT_EQ(last["path"], "Entw&APw-rfe");
  EXPECT_EQ(last["name"], "Entw\xC3\xBCrfe");
  // Index 4 is "Archive/2024", after INBOX, Drafts, Sent and Archive at 0 to 3. The depth of 1 is
  // what the text output shows as one step of indentation.
  EXPECT_EQ(listed["folders"][4]["depth"], 1);

  // Whichever form is typed, the row's folder comes back in the server's encoded form, the same
  // value as "path" in the folder list, so scripts can compare the two directly.
  for (const char* typed : {"Entw\xC3\xBCrfe", "Entw&APw-rfe"}) {
    auto rows = run_json({"list", "-a", "Work", "-f", typed});
    ASSERT_EQ(rows["count"], 1) << typed;
    EXPECT_EQ(rows["messages"][0]["subject"], "draft one");
    EXPECT_EQ(rows["messages"][0]["folder"], "Entw&APw-rfe");
  }
}

// Follows one cache through its life: filled by the first list, left stale by a later delivery,
// then brought up to date with --refresh. The runs build on each other and cannot be reordered.
TEST_F(ReadingCommands, ListFromCacheAndServerWithFilters) {
  three_messages();
  ProgramRun first = run({"list", "-a", "Work"});  // nothing cached yet: synchronises
  EXPECT_EQ(first.exit_code, 0) << first.err;
  // A smaller position means an earlier row, so "third", the newest message, has to be printed
  // above "first".
  EXPECT_LT(first.out.find("third"), first.out.find("first")) << "newest first:\n" << first.out;

  // Delivered after the cache was filled, so the next list still counts 3. With --refresh it
  // counts 4, and --unread then gives 3 because "first" was delivered as seen.
  deliver("INBOX", mail("fourth", "Thu, 04 Jan 2024 10:00:00 +0000"));
  EXPECT_EQ(run_json({"list", "-a", "Work"})["count"], 3) << "answered from the cache";
  EXPECT_EQ(run_json({"list", "-a", "Work", "--refresh"})["count"], 4);
  EXPECT_EQ(run_json({"list", "-a", "Work", "--unread"})["count"], 3);
  EXPECT_EQ(run_json({"list"})["count"], 4) << "the unified inbox";

  // An empty result has its own exit code, 5, so a script can tell it from success and from
  // failure. The JSON form still answers with a count of 0.
  ProgramRun none = run({"list", "-a", "Work", "--flagged"});
  EXPECT_EQ(none.exit_code, 5);
  EXPECT_EQ(none.out, "Nothing here.\n");
  auto empty = run_json({"list", "-a", "Work", "--flagged"});
  EXPECT_EQ(empty["count"], 0);

  // "SENT" differs in case from the folder's name and still finds it: exit code 5 says the folder
  // was there and empty, where a folder that is not found gives 4.
  ProgramRun sent = run({"list", "-f", "SENT"});  // every account's Sent folder
  EXPECT_EQ(sent.exit_code, 5) << sent.err;
}

// A small body whose parsed tree is huge: the message has to remain readable as text, with a line
// saying why its layout is missing.
TEST_F(ReadingCommands, MarkupThatGrowsTooFarReadsAsItsText) {
  std::string html = "<p>";
  // The <b> tags are never closed, so an HTML parser reopens them in each new paragraph. Their
  // classes differ because the HTML standard keeps at most three identical open formatting
  // elements. Forty tags over 5000 paragraphs make about 200,000 elements out of a body of less
  // than 60,000 bytes.
  for (int i = 0; i < 40; ++i) html += "<b class=c" + std::to_string(i) + ">";
  for (int i = 0; i < 5000; ++i) html += "<p>Line " + std::to_string(i);
  deliver("INBOX", "From: Ann Example <ann@example.test>\r\nTo: Bob <bob@example.test>\r\nSubject: layers\r\n"
                   "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                       html + "\r\n");
  // this-> is needed because the new variable hides the fixture's method of the same name from the
  // moment it is declared, even inside its own initializer.
  const std::vector<std::uint32_t> uids = this->uids();
  ASSERT_EQ(uids.size(), 1u);
  auto json = run_json({"read", "-a", "Work", "-u", std::to_string(uids[0]), "--html"});
  const std::string shown = json["message"]["html"];
  EXPECT_TRUE(shown.starts_with("<p>The layout of this message is too complex to show; here is its text.</p>"
                                "<div class=\"mail-plain\">Line 0\nLine 1\n"))
      << shown.substr(0, 300);
  // Rules out <br> as well as <b>: the lines of the fallback are parted by newline characters
  // inside the div.
  EXPECT_EQ(shown.find("<b"), std::string::npos);
}

// A body that makes the HTML parser abort ends only the helper the parse ran
// in: over IMAP and POP3 alike the message is listed once, however often the
// list is refreshed, and reads as its text under the line.
TEST_F(ReadingCommands, MarkupThatEndsTheParserReadsAsItsText) {
  deliver("INBOX", "From: Ann Example <ann@example.test>\r\nTo: Bob <bob@example.test>\r\nSubject: cells\r\n"
                   "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                   "<p>Dear Bob,</p><table><svg><td><foreignObject><select></table>\r\n");
  // The second account reaches the same mailbox over POP3, so the single delivery above serves
  // both rounds of the loop below.
  Account pop = imap_account("Pop", user_.name);
  pop.incoming.kind = IncomingKind::pop3;
  pop.incoming.port = shared_dovecot().pop3_port();
  pop.incoming.leave_on_server = true;
  save(pop, user_.password);
  for (const std::string account : {"Work", "Pop"}) {
    // Declared outside the refresh loop so that the answer of the last refresh survives it and
    // supplies the subject and UID checked below.
    nlohmann::json listed;
    // Repeated because a message whose markup cannot be parsed might be dropped, or stored again
    // on a later fetch. The count has to be 1 after each of the three rounds, not only after the
    // first.
    for (int refresh = 0; refresh < 3; ++refresh) {
      ProgramRun run_list = run({"list", "-a", account, "--refresh", "--json"});
      ASSERT_EQ(run_list.exit_code, 0) << account << ": " << run_list.err;
      listed = nlohmann::json::parse(run_list.out);
      ASSERT_EQ(listed["count"], 1) << account << " after refresh " << refresh << ": " << listed;
    }
    EXPECT_EQ(listed["messages"][0]["subject"], "cells") << account;
    const std::string uid = std::to_string(listed["messages"][0]["uid"].get<std::uint32_t>());
    ProgramRun text = run({"read", "-a", account, "-u", uid});
    EXPECT_EQ(text.exit_code, 0) << account << ": " << text.err;
    EXPECT_TRUE(has(text.out, "Subject: cells\n")) << text.out;
    EXPECT_TRUE(has(text.out, "Dear Bob,")) << text.out;
    ProgramRun html = run({"read", "-a", account, "-u", uid, "--html"});
    EXPECT_EQ(html.exit_code, 0) << account << ": " << html.err;
    EXPECT_TRUE(has(html.out, "--- html ---\n<p>The layout of this message is too complex to show; here is its text.</p>"
                              "<div class=\"mail-plain\">Dear Bob,\n</div>"))
        << html.out;
  }
}

// A sender's address of one letter and a hundred thousand combining marks:
// list, read and the quotation of a reply show it with a few of the marks
// and an ellipsis, and a reply to it is refused, never sent to another
// address.
TEST_F(ReadingCommands, AHostileSenderAddressIsBoundedWhereverItIsShown) {
  // Each mark is two bytes in UTF-8, so the address delivered is over 200,000 bytes long. The form
  // expected in the output keeps 30 marks and is 74 bytes: 1 for the letter, 60 for the marks, 10
  // for "@x.invalid" and 3 for the ellipsis, which follows the domain and not the cut.
  std::string marks;
  for (int i = 0; i < 100'000; ++i) marks += "\xCC\x81";
  std::string kept;
  for (int i = 0; i < 30; ++i) kept += "\xCC\x81";
  const std::string shown = "o" + kept + "@x.invalid\xE2\x80\xA6";
  deliver("INBOX", "From: o" + marks + "@x.invalid\r\nTo: Bob <bob@example.test>\r\nSubject: marks\r\n"
                   "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                   "Hello Bob.\r\n");
  ProgramRun list = run({"list", "-a", "Work", "--refresh"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_TRUE(has(list.out, "marks")) << list.out;
  // The limit is loose on purpose of layout but far below the 200,000 bytes one unshortened
  // address would add, so a single place that prints it whole fails the check.
  EXPECT_LT(list.out.size(), 1000u) << list.out;
  auto listed = run_json({"list", "-a", "Work"});
  ASSERT_EQ(listed["count"], 1) << listed;
  EXPECT_EQ(listed["messages"][0]["from"]["address"], shown);
  const std::string uid = std::to_string(listed["messages"][0]["uid"].get<std::uint32_t>());

  ProgramRun read = run({"read", "-a", "Work", "-u", uid});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_TRUE(has(read.out, shown)) << read.out;
  EXPECT_LT(read.out.size(), 1000u) << read.out;

  const std::string refusal = "\"" + shown + "\" can't be used as an email address: it is longer than mail servers accept.";
  // The refusal has to come even with --dry-run, and it quotes the address in its shortened form,
  // so the error output stays small too.
  ProgramRun reply = run({"reply", "-a", "Work", "-u", uid, "--body", "Thanks.", "--dry-run"});
  EXPECT_EQ(reply.exit_code, 1) << reply.out;
  EXPECT_TRUE(has(reply.err, refusal)) << reply.err;
  EXPECT_LT(reply.err.size() + reply.out.size(), 1000u) << reply.err;
  // The same message with a recipient of its own goes through, which shows that the refusal is
  // about the address the reply would go to and not about the message. The limit is higher here
  // because the output includes the quoted original.
  ProgramRun elsewhere =
      run({"reply", "-a", "Work", "-u", uid, "--to", "carol@example.test", "--body", "Thanks.", "--dry-run"});
  EXPECT_EQ(elsewhere.exit_code, 0) << elsewhere.err;
  EXPECT_TRUE(has(elsewhere.out, "To:      carol@example.test\n")) << elsewhere.out;
  EXPECT_LT(elsewhere.out.size(), 4000u) << "the quotation's line names the sender bounded";
}

// A tovramail without its HTML helper beside it, or with one that cannot be
// run, says which in doctor, and reads an HTML message as its text without
// blaming the message's layout.
TEST_F(ReadingCommands, AMissingOrUnrunnableHtmlHelperIsSaidTruly) {
  deliver("INBOX", "From: Ann <ann@example.test>\r\nTo: Bob <bob@example.test>\r\nSubject: styled\r\n"
                   "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                   "<p>Hello <b>Bob</b></p>\r\n");
  // The program looks for its helper in its own folder, so a copy in an empty folder runs without
  // one and the built program stays untouched. The folder has to outlive all the runs of the copy
  // below.
  const tovra::testing::TempDir alone;
  const std::filesystem::path program = alone.path() / "tovramail";
  std::filesystem::copy_file(TOVRAMAIL_PATH, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  // program_env() lets the copy work with the fixture's account: the list further down finds
  // "Work" through it.
  ProgramRun doctor = run_program(program.string(), {"doctor"}, program_env());
  EXPECT_EQ(doctor.exit_code, 0) << doctor.err;
  EXPECT_TRUE(has(doctor.out, "Problem:   could not find the HTML helper tovra-html-worker beside the program; "
                              "messages are shown as their text\n"))
      << doctor.out;
  // The counterpart to the run above: the built program has its helper, so doctor must not mention
  // one.
  ProgramRun built = run({"doctor"});
  EXPECT_FALSE(has(built.out, "HTML helper")) << built.out;

  ProgramRun list = run_program(program.string(), {"list", "-a", "Work", "--refresh", "--json"}, program_env());
  ASSERT_EQ(list.exit_code, 0) << list.err;
  const std::string uid = std::to_string(nlohmann::json::parse(list.out)["messages"][0]["uid"].get<std::uint32_t>());
  // A missing helper does not fail the read. The exit code is 0, the text goes to standard output,
  // and the reason goes to standard error, where it does not mix with the message.
  ProgramRun read = run_program(program.string(), {"read", "-a", "Work", "-u", uid, "--html"}, program_env());
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_TRUE(has(read.out, "--- html ---\n<div class=\"mail-plain\">Hello Bob\n</div>")) << read.out;
  EXPECT_FALSE(has(read.out, "too complex")) << read.out;
  EXPECT_TRUE(has(read.err, "could not find the HTML helper tovra-html-worker beside the program")) << read.err;

  // One that is there but cannot be run is said as that.
  const std::filesystem::path helper = alone.path() / "tovra-html-worker";
  // The real helper is copied, and only its execute permission is withheld. That way the later
  // change of permissions alone is enough to make doctor's complaint go away.
  std::filesystem::copy_file(TOVRA_HTML_WORKER_PATH, helper);
  std::filesystem::permissions(helper, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string not_executable = "could not run the HTML helper " + helper.string() + ": it is not executable";
  ProgramRun refused = run_program(program.string(), {"doctor"}, program_env());
  EXPECT_TRUE(has(refused.out, "Problem:   " + not_executable + "; messages are shown as their text\n"))
      << refused.out;
  ProgramRun read_refused = run_program(program.string(), {"read", "-a", "Work", "-u", uid, "--html"}, program_env());
  EXPECT_EQ(read_refused.exit_code, 0) << read_refused.err;
  EXPECT_TRUE(has(read_refused.err, not_executable)) << read_refused.err;
  // Made executable again, it parses.
  std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  ProgramRun repaired = run_program(program.string(), {"doctor"}, program_env());
  EXPECT_FALSE(has(repaired.out, "HTML helper")) << repaired.out;
}

// Old and machine-made shapes of mail read over IMAP as other readers read
// them: each sample message delivered to the server and read back.
TEST_F(ReadingCommands, OldAndMachineMadeMailReadsAsOtherReadersReadIt) {
  // "has" lists pieces the output must contain and "lacks" pieces it must not, such as the empty
  // "<>" for a sender without an address. An empty list checks nothing.
  struct Case {
    const char* file;
    std::vector<std::string> has, lacks;
  };
  const Case cases[] = {
      {"text_without_subtype.eml", {"Subject: Nightly report\n", "\n\nAll jobs finished. Caf\u00e9 closed.\n"},
       {"Attachment", "could not be read"}},
      {"folded_first_line.eml", {"Subject: Starts with a folded line\n", "The first line continues nothing."},
       {"could not be read"}},
      {"bounce_without_address.eml", {"From:    Mail Delivery System\n"}, {"<>"}},
      {"two_plain_alternatives.eml", {"The better version."}, {"The plain version."}},
      {"three_digit_year.eml", {"Date:    ", " 2001"}, {}},
  };
  // Delivered in the order of the table, because the loop below pairs uids[i] with cases[i]. A
  // server gives later messages higher UIDs, and the size check keeps the pairing from running
  // past either list.
  for (const Case& c : cases) deliver("INBOX", tovra::testing::read_file(std::filesystem::path(TOVRA_MESSAGE_FIXTURES) / c.file));
  const std::vector<std::uint32_t> uids = this->uids();
  ASSERT_EQ(uids.size(), std::size(cases));
  for (std::size_t i = 0; i < uids.size(); ++i) {
    SCOPED_TRACE(cases[i].file);
    ProgramRun read = run({"read", "-a", "Work", "-u", std::to_string(uids[i])});
    EXPECT_EQ(read.exit_code, 0) << read.err;
    for (const std::string& piece : cases[i].has) EXPECT_TRUE(has(read.out, piece)) << read.out;
    for (const std::string& piece : cases[i].lacks) EXPECT_FALSE(has(read.out, piece)) << read.out;
  }
}

// Reads one message in several ways before marking it, so the order of the runs matters: the first
// three leave out --mark-read and must not change the message.
TEST_F(ReadingCommands, ReadAsTextAndJsonAndMarkRead) {
  three_messages();
  std::vector<std::uint32_t> uids = this->uids();
  ASSERT_EQ(uids.size(), 3u);
  const std::uint32_t second = uids[1];

  ProgramRun text = run({"read", "-a", "Work", "-u", std::to_string(second)});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_TRUE(has(text.out, "From:    Ann Example <ann@example.test>\nTo:      Bob <bob@example.test>\nDate:    "))
      << text.out;
  EXPECT_TRUE(has(text.out, "Subject: second\nAccount: Work  ·  INBOX  ·  uid " + std::to_string(second) +
                                "\n\nThe needle is here.\n"))
      << text.out;
  // A header the message does not have gets no line at all, and the HTML part stays out unless
  // --html asks for it. The JSON follows the same rule by leaving the "html" key out.
  EXPECT_FALSE(has(text.out, "Cc:")) << text.out;
  EXPECT_FALSE(has(text.out, "--- html ---"));

  auto json = run_json({"read", "-a", "Work", "-u", std::to_string(second)});
  EXPECT_EQ(json["message"]["subject"], "second");
  EXPECT_EQ(json["message"]["account"], "Work");
  EXPECT_FALSE(json["message"].contains("html"));
  EXPECT_TRUE(json["message"]["attachments"].is_array());
  EXPECT_TRUE(run_json({"read", "-a", "Work", "-u", std::to_string(second), "--html"})["message"].contains("html"));

  // The answer describes the message before the flag was set, so "seen" is still false here. The
  // effect shows in the next list, which refreshes from the server; with the newest first,
  // "second" is at index 1 there.
  auto marked = run_json({"read", "-a", "Work", "-u", std::to_string(second), "--mark-read"});
  EXPECT_EQ(marked["message"]["seen"], false) << "the message as it was before marking";
  auto rows = run_json({"list", "-a", "Work", "--refresh"});
  EXPECT_EQ(rows["messages"][1]["seen"], true);

}

// A UID the folder never gave out, one another program took away, and one a
// POP3 account never downloaded are each told as what they are: not found.
TEST_F(ReadingCommands, ReadTellsAUidNeverGivenOutFromOneGone) {
  three_messages();
  auto rows = run_json({"list", "-a", "Work", "--refresh"});
  const std::uint32_t taken = rows["messages"][0]["uid"].get<std::uint32_t>();
  // The move has to come after the list: the program then knows the UID from its cache while the
  // server no longer has it in INBOX. This is what separates "no longer on the server" from a UID
  // that was never there.
  shared_dovecot().move(user_.name, taken, "INBOX", "Junk");
  Account pop = imap_account("Pop", user_.name);
  pop.incoming.kind = IncomingKind::pop3;
  pop.incoming.port = shared_dovecot().pop3_port();
  save(pop, user_.password);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"never-given-out", {"read", "-a", "Work", "-u", "99999"}, "no message with UID 99999 in folder INBOX\n"},
      {"taken-away", {"read", "-a", "Work", "-u", std::to_string(taken)}, "that message is no longer on the server\n"},
      {"pop3-not-downloaded", {"read", "-a", "Pop", "-u", "99999"},
       "no message with UID 99999 in folder INBOX; Pop is a POP3 account, whose messages are read by the UIDs "
       "`tovramail list -a Pop` shows\n"},
  };
  // Lets the POP3 account fetch its messages first, so that its case below is about a UID missing
  // from what was downloaded and not about an account that was never listed.
  ASSERT_EQ(run({"list", "-a", "Pop"}).exit_code, 0);
  for (const Case& c : cases) {
    ProgramRun ran = run(c.args);
    EXPECT_EQ(ran.exit_code, 4) << c.name;
    EXPECT_EQ(ran.err, c.err) << c.name;
  }
}

// A long Russian subject as Python's email.header writes it: four base64
// words, each padded; a sender name with one letter's bytes in two words.
TEST_F(ReadingCommands, SubjectsAndNamesSplitIntoEncodedWordsReadWhole) {
  const std::string subject =
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD1\x8D\xD1\x82\xD0\xBE "
      "\xD0\xB4\xD0\xBB\xD0\xB8\xD0\xBD\xD0\xBD\xD0\xB0\xD1\x8F \xD1\x82\xD0\xB5\xD0\xBC\xD0\xB0 "
      "\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xB0, \xD0\xBA\xD0\xBE\xD1\x82\xD0\xBE\xD1\x80"
      "\xD1\x83\xD1\x8E \xD0\xBF\xD0\xBE\xD1\x87\xD1\x82\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB5 "
      "\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B "
      "\xD0\xB4\xD0\xB5\xD0\xBB\xD1\x8F\xD1\x82 \xD0\xBD\xD0\xB0 "
      "\xD0\xBD\xD0\xB5\xD1\x81\xD0\xBA\xD0\xBE\xD0\xBB\xD1\x8C\xD0\xBA\xD0\xBE "
      "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2 \xD0\xBF\xD0\xBE\xD0\xB4\xD1\x80\xD1\x8F\xD0\xB4";
  const std::string name = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2";
  // White space between neighbouring encoded words is not part of the text, so the folds must
  // leave no gaps in the subject. The decoded bytes have to be joined before they are read as
  // UTF-8: the letter split between the two words of the name would otherwise become two broken
  // halves.
  deliver("INBOX",
          "From: =?utf-8?b?0JjQstCw0L0g0A==?= =?utf-8?b?n9C10YLRgNC+0LI=?= <ivan@example.test>\r\n"
          "To: Bob <bob@example.test>\r\n"
          "Subject: =?utf-8?b?0J/RgNC40LLQtdGCLCDRjdGC0L4g0LTQu9C40L3QvdCw0Y8g0YLQtdC80LAg0L8=?=\r\n"
          " =?utf-8?b?0LjRgdGM0LzQsCwg0LrQvtGC0L7RgNGD0Y4g0L/QvtGH0YLQvtCy0YvQtSDQv9GA?=\r\n"
          " =?utf-8?b?0L7Qs9GA0LDQvNC80Ysg0LTQtdC70Y/RgiDQvdCwINC90LXRgdC60L7Qu9GM0Lo=?=\r\n"
          " =?utf-8?b?0L4g0YHQu9C+0LIg0L/QvtC00YDRj9C0?=\r\n"
          "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\n\r\nHello.\r\n");
  auto rows = run_json({"list", "-a", "Work", "--refresh"});
  ASSERT_EQ(rows["count"], 1);
  EXPECT_EQ(rows["messages"][0]["subject"], subject);
  EXPECT_EQ(rows["messages"][0]["from"]["name"], name) << rows.dump();
  ProgramRun text = run({"read", "-a", "Work", "-u", std::to_string(rows["messages"][0]["uid"].get<std::uint32_t>())});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_TRUE(has(text.out, "From:    " + name + " <ivan@example.test>\n")) << text.out;
  EXPECT_TRUE(has(text.out, "Subject: " + subject + "\n")) << text.out;
}

// Covers a search of one account and of all of them, the limit, an empty result and text that
// cannot be searched for.
TEST_F(ReadingCommands, SearchAsksTheServer) {
  three_messages();
  ProgramRun found = run({"search", "needle", "-a", "Work"});
  EXPECT_EQ(found.exit_code, 0) << found.err;
  EXPECT_TRUE(has(found.out, "second")) << found.out;
  EXPECT_FALSE(has(found.out, "third"));
  EXPECT_EQ(run_json({"search", "Hello"})["count"], 2) << "every unpaused account";
  // Results are ordered with the newest first before the limit applies, so -n 1 keeps "third" and
  // drops "first".
  EXPECT_EQ(run_json({"search", "Hello", "-n", "1"})["messages"][0]["subject"], "third");

  ProgramRun nothing = run({"search", "no such words", "-a", "Work"});
  EXPECT_EQ(nothing.exit_code, 5);
  EXPECT_EQ(nothing.out, "Nothing here.\n");
  EXPECT_EQ(run_json({"search", "no such words"})["count"], 0);

  // Text that cannot be searched for gives 2, not the 5 of a search that found nothing, so a
  // caller can tell a bad argument from an empty result.
  ProgramRun broken = run({"search", "two\nlines"});
  EXPECT_EQ(broken.exit_code, 2);
  EXPECT_EQ(broken.err, "the search text cannot hold line breaks or NUL characters\n");
}

// A POP3 account has nothing on its server to search and has not failed: a
// search over every account leaves it out without a word; named alone, it
// says why.
TEST_F(ReadingCommands, SearchOverEveryAccountLeavesAPop3AccountOut) {
  three_messages();
  Account pop = imap_account("Pop", user_.name);
  pop.incoming.kind = IncomingKind::pop3;
  pop.incoming.port = shared_dovecot().pop3_port();
  save(pop, user_.password);

  ProgramRun every = run({"search", "needle"});
  EXPECT_EQ(every.exit_code, 0) << every.err;
  EXPECT_TRUE(has(every.out, "second")) << every.out;
  EXPECT_EQ(every.err, "");
  auto json = run_json({"search", "Hello"});
  // Both accounts share one mailbox, so if the POP3 account were searched too, the two "Hello"
  // messages could be counted twice. The missing "problems" key shows that leaving it out is not
  // reported as a failure.
  EXPECT_EQ(json["count"], 2);
  EXPECT_FALSE(json.contains("problems")) << json;

  ProgramRun alone = run({"search", "needle", "-a", "Pop"});
  EXPECT_EQ(alone.exit_code, 1);
  EXPECT_EQ(alone.err, "Pop is a POP3 account \u2014 it has no server-side folders\n");
}

// Wrong names give exit code 4 and a sentence that offers the accounts that do exist. A blank name
// is refused with a sentence of its own and does not fall back to some default account.
TEST_F(ReadingCommands, AccountAndFolderNamesThatMatchNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {"unknown account", {"list", "-a", "Home"}, 4, "no account called \"Home\" — try one of: Work\n"},
      {"empty account", {"folders", "-a", ""}, 4, "an empty account name picks no account — try one of: Work\n"},
      {"blank account", {"read", "-a", "  ", "-u", "1"}, 4,
       "an empty account name picks no account — try one of: Work\n"},
      {"id in capitals", {"folders", "-a", "WORK-NOT-AN-ID"}, 4,
       "no account called \"WORK-NOT-AN-ID\" — try one of: Work\n"},
  };
  for (const Case& c : cases) {
    ProgramRun result = run(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name << "\n" << result.err;
    EXPECT_EQ(result.err, c.err) << c.name;
  }
  // A folder path the server does not have is "not found", as a role word
  // the account lacks is.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", "-a", "Work", "-f", "Nowhere", "--refresh"},
        std::vector<std::string>{"list", "-a", "Work", "-f", "Nowhere"}}) {
    // Both forms end the same way: with nothing cached for the folder, a list without --refresh
    // has to ask the server as well.
    ProgramRun folder = run(args);
    EXPECT_EQ(folder.exit_code, 4) << folder.err;
    EXPECT_EQ(folder.err, "could not open Nowhere: not found on the server\n");
  }
}

// A folder is named as people read it, in whatever form it was typed, and
// the sentence ends without the server's own words ([TRYCREATE] …).
TEST_F(ReadingCommands, ErrorSentencesNameFoldersAsPeopleReadThem) {
  three_messages();
  const std::string uid = std::to_string(uids().front());
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"list", "-a", "Work", "-f", "R\u00E9unions 2027", "--refresh"},
       "could not open R\u00E9unions 2027: not found on the server\n"},
      {{"list", "-a", "Work", "-f", "R&AOk-unions 2027"}, "could not open R\u00E9unions 2027: not found on the server\n"},
      {{"move", "-a", "Work", "-u", uid, "--to", "\u0414\u043E\u043A\u0443\u043C\u0435\u043D\u0442\u044B/\u00DCnter"},
       "could not move to \u0414\u043E\u043A\u0443\u043C\u0435\u043D\u0442\u044B/\u00DCnter: not found on the server\n"},
      {{"move", "-a", "Work", "-u", uid, "--to", "Nope/Folder"}, "could not move to Nope/Folder: not found on the server\n"},
  };
  // Each case runs twice, as text and with --json. That is possible because a failed command
  // changes nothing, which the count after the loop confirms. In the label, args[4] is the folder
  // for list and the UID for move.
  for (const Case& c : cases) {
    ProgramRun result = run(c.args);
    EXPECT_EQ(result.exit_code, 4) << c.args[4] << "\n" << result.err;
    EXPECT_EQ(result.err, c.err);
    std::vector<std::string> with_json = c.args;
    with_json.emplace_back("--json");
    auto failure = nlohmann::json::parse(run(with_json).out);
    // The JSON error is the same sentence without the newline that ends it on standard error,
    // hence the substring that is one character shorter.
    EXPECT_EQ(failure["error"], c.err.substr(0, c.err.size() - 1));
  }
  EXPECT_EQ(uids().size(), 3u) << "nothing moved";
}

// A short refresh shows its newest rows and keeps those of the sync window
// the desktop program shows: the cache is pruned only outside the larger.
TEST_F(ReadingCommands, AShortRefreshKeepsTheSyncWindowInTheCache) {
  // The window is saved with the account before anything is synchronised, and the result of save()
  // is kept so that account_ matches what was stored.
  account_.sync.window = 200;
  account_ = save(account_, user_.password);
  for (int i = 0; i < 205; ++i) {
    char date[64];
    // One message a minute from 08:00, so number 204 is dated 11:24. They all stay within one day,
    // and the date order is the order of their numbers.
    std::snprintf(date, sizeof date, "Mon, 01 Jan 2024 %02d:%02d:00 +0000", 8 + i / 60, i % 60);
    deliver("INBOX", mail("message " + std::to_string(i), date));
  }
  ASSERT_EQ(run_json({"list", "-a", "Work", "--refresh", "-n", "200"})["count"], 200);

  // Two short refreshes, one through the unified inbox and one for the account by itself, since
  // each could prune the cache. Three rows from the newest down are 204, 203 and 202.
  auto unified = run_json({"list", "--refresh", "--limit", "3"});
  ASSERT_EQ(unified["count"], 3);
  EXPECT_EQ(unified["messages"][0]["subject"], "message 204");
  auto single = run_json({"list", "-a", "Work", "--refresh", "--limit", "3"});
  EXPECT_EQ(single["messages"][2]["subject"], "message 202");

  // Without --refresh this reads the cache, and the limit of 1000 is more than it holds. The 200
  // rows run from message 204 down to 204 - 199 = 5; a cache pruned to the short refresh would
  // have 3.
  auto cached = run_json({"list", "-a", "Work", "-n", "1000"});
  ASSERT_EQ(cached["count"], 200);
  EXPECT_EQ(cached["messages"][199]["subject"], "message 5");
}

// An account that cannot be asked must not look like one with no matches, so these runs expect 1
// for a paused account and 3 for a refused sign-in, never the 5 of an empty result.
TEST_F(ReadingCommands, PausedAndWrongPasswordAccounts) {
  three_messages();
  Account paused = account_;
  paused.paused = true;
  save(paused, user_.password);
  ProgramRun search = run({"search", "needle", "-a", "Work"});
  EXPECT_EQ(search.exit_code, 1) << "a paused account cannot be searched, which is not finding nothing";
  EXPECT_EQ(search.err, "Work is paused\n");
  EXPECT_EQ(search.out, "");
  ProgramRun refresh = run({"list", "-a", "Work", "--refresh"});
  EXPECT_EQ(refresh.exit_code, 1);
  EXPECT_EQ(refresh.err, "Work is paused\n");

  // Copied from account_, which was never changed to paused, so saving it also ends the pause and
  // the runs below get as far as signing in.
  Account wrong = account_;
  save(wrong, "not the password");
  ProgramRun listed = run({"list", "-a", "Work", "--refresh"});
  EXPECT_EQ(listed.exit_code, 3) << listed.err;
  ProgramRun searched = run({"search", "needle", "-a", "Work"});
  EXPECT_EQ(searched.exit_code, 3) << "a refused sign-in is never \"Nothing here.\"\n" << searched.out;
  EXPECT_NE(searched.err, "");
  EXPECT_EQ(searched.out, "");
  // When no account is named, the error line starts with the name of the account it is about, and
  // the sign-in failure still decides the exit code. The unified list behaves in the same way.
  ProgramRun every = run({"search", "needle"});
  EXPECT_EQ(every.exit_code, 3) << every.err;
  EXPECT_TRUE(has(every.err, "Work: ")) << every.err;
  ProgramRun unified = run({"list", "--refresh"});
  EXPECT_EQ(unified.exit_code, 3);
  EXPECT_TRUE(has(unified.err, "Work: ")) << unified.err;
}

}  // namespace
}  // namespace tovra::cli::testing
