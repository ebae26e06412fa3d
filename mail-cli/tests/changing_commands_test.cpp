// seen, flag, move, archive, delete and test run as the built tovramail
// against Dovecot and the SMTP capture server: result sentences counting what
// the server did, messages no longer in the folder and UIDs it never gave out
// named apart as not found (exit 4), log lines, the --yes rule and the accounts they refuse.

#include <gtest/gtest.h>

#include <algorithm>

#include "mail_fixture.hpp"

namespace tovra::cli::testing {
namespace {

class ChangingCommands : public MailCommands {
 protected:
  std::vector<std::uint32_t> three_messages() {
    deliver("INBOX", mail("first", "Mon, 01 Jan 2024 10:00:00 +0000"));
    deliver("INBOX", mail("second", "Tue, 02 Jan 2024 10:00:00 +0000"));
    deliver("INBOX", mail("third", "Wed, 03 Jan 2024 10:00:00 +0000"));
    return uids();
  }
  nlohmann::json row(const std::string& folder, std::uint32_t uid) {
    auto listed = run_json({"list", "-a", "Work", "-f", folder, "--refresh"});
    for (const auto& r : listed["messages"]) {
      if (r["uid"] == uid) return r;
    }
    return nlohmann::json();
  }
  void expect_line(const std::vector<std::string>& args, int exit_code, const std::string& out,
                   const std::string& err = "") {
    ProgramRun result = run(args);
    EXPECT_EQ(result.exit_code, exit_code) << args[0] << "\n" << result.err;
    EXPECT_EQ(result.out, out) << args[0];
    EXPECT_EQ(result.err, err) << args[0];
  }
};

TEST_F(ChangingCommands, MarkAndStarCountWhatTheServerHolds) {
  auto uids = three_messages();
  const std::string a = std::to_string(uids[0]), b = std::to_string(uids[1]);
  // A repeat is counted once; a UID the folder never gave to a message is
  // named, after what was done, as not found.
  expect_line({"seen", "-a", "Work", "-u", a + "," + a + ",99999"}, 4, "",
              "Marked 1 message(s) read; no message with UID 99999 in folder INBOX\n");
  EXPECT_EQ(row("inbox", uids[0])["seen"], true);
  EXPECT_EQ(run_json({"seen", "-a", "Work", "-u", a, "--off"})["message"], "Marked 1 message(s) unread");
  EXPECT_EQ(row("inbox", uids[0])["seen"], false);

  expect_line({"flag", "-a", "Work", "-u", b}, 0, "Starred 1 message(s)\n");
  auto starred = row("inbox", uids[1]);
  EXPECT_EQ(starred["flagged"], true);
  EXPECT_EQ(starred["seen"], false);
  EXPECT_EQ(run_json({"list", "-a", "Work", "--flagged"})["count"], 1);
  expect_line({"flag", "-a", "Work", "-u", b, "--off"}, 0, "Unstarred 1 message(s)\n");
  EXPECT_TRUE(log_lines().empty()) << "marking writes no log line";
}

TEST_F(ChangingCommands, MoveArchiveAndDelete) {
  auto uids = three_messages();  // newest first
  const std::string third = std::to_string(uids[0]), second = std::to_string(uids[1]), first = std::to_string(uids[2]);

  expect_line({"move", "-a", "Work", "-u", third, "--to", "junk"}, 0, "Moved 1 message(s) to Junk\n");
  expect_line({"archive", "-a", "Work", "-u", second + ",99999"}, 4, "",
              "Archived 1 message(s); no message with UID 99999 in folder INBOX\n");
  EXPECT_EQ(this->uids("junk").size(), 1u);
  EXPECT_EQ(this->uids("archive").size(), 1u);

  // Without --yes nothing is opened, not even the configuration folder.
  ProgramRun refused = run({"--config-dir", (home_.root() / "nowhere").string(), "delete", "-a", "Work", "-u",
                            first + ",1,2"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "Deleting 3 message(s) needs --yes. Nothing was deleted.\n");
  EXPECT_FALSE(std::filesystem::exists(home_.root() / "nowhere"));
  ProgramRun refused_json = run({"delete", "-a", "Work", "-u", first, "--json"});
  EXPECT_EQ(refused_json.exit_code, 1);
  EXPECT_EQ(refused_json.out,
            "{\"error\":\"Deleting 1 message(s) needs --yes. Nothing was deleted.\",\"ok\":false}\n");

  EXPECT_EQ(run_json({"delete", "-a", "Work", "-u", first, "--yes"})["message"], "Deleted 1 message(s)");
  EXPECT_TRUE(this->uids("inbox").empty());
  EXPECT_EQ(this->uids("trash").size(), 1u);
  // Inside Trash the delete is for good.
  expect_line({"delete", "-a", "Work", "-f", "trash", "-u", std::to_string(this->uids("trash")[0]), "--yes"}, 0,
              "Deleted 1 message(s)\n");
  EXPECT_TRUE(this->uids("trash").empty());

  EXPECT_EQ(log_lines(), (std::vector<std::string>{"Moved 1 message(s) to Junk (Work)",
                                                   "Moved 1 message(s) to Archive (Work)",
                                                   "Deleted 1 message(s) from INBOX (Work)",
                                                   "Deleted 1 message(s) from Trash (Work)"}));
}

// --json prints the same sentence as the object of `message` and `ok`, in
// that order, and a failure as the one-line object of `error` and `ok` false
// with the exit code of the text form.
std::string json_result(const std::string& message) {
  return "{\n  \"message\": \"" + message + "\",\n  \"ok\": true\n}\n";
}

std::string json_error(const std::string& message) { return "{\"error\":\"" + message + "\",\"ok\":false}\n"; }

TEST_F(ChangingCommands, JsonResultsOfStarMoveAndArchiveCountWhatTheServerDid) {
  auto uids = three_messages();  // newest first
  const std::string third = std::to_string(uids[0]), second = std::to_string(uids[1]), first = std::to_string(uids[2]);
  const std::string missing = "99999";
  struct Step {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  const std::vector<Step> steps = {
      // Four UIDs given, one of them twice and one the folder does not hold.
      {{"flag", "-a", "Work", "-u", third + "," + missing + "," + second + "," + third}, 4,
       json_error("Starred 2 message(s); no message with UID " + missing + " in folder INBOX")},
      {{"flag", "-a", "Work", "-u", third, "--off"}, 0, json_result("Unstarred 1 message(s)")},
      {{"move", "-a", "Work", "-u", second, "--to", "junk"}, 0, json_result("Moved 1 message(s) to Junk")},
      // The message just moved is no longer in the inbox to be archived; the
      // other was never there.
      {{"archive", "-a", "Work", "-u", second + "," + missing}, 4,
       json_error("message " + second + " is no longer in INBOX; no message with UID " + missing + " in folder INBOX")},
      {{"archive", "-a", "Work", "-u", first + "," + third}, 0, json_result("Archived 2 message(s)")},
      // Archive was never listed (it was empty): no UID there was shown.
      {{"move", "-a", "Work", "-f", "archive", "-u", missing, "--to", "inbox"}, 4,
       json_error("tovramail has not listed Archive of Work, so its UIDs name nothing shown here; list or search it "
                  "first")},
      {{"flag", "-a", "Nobody", "-u", first}, 4,
       "{\"error\":\"no account called \\\"Nobody\\\" — try one of: Work\",\"ok\":false}\n"},
  };
  for (const Step& step : steps) {
    std::vector<std::string> args = step.args;
    args.emplace_back("--json");
    ProgramRun result = run(args);
    EXPECT_EQ(result.exit_code, step.exit_code) << args[0] << " " << args[4] << "\n" << result.out;
    EXPECT_EQ(result.out, step.out) << args[0] << " " << args[4];
    EXPECT_EQ(result.err, "") << args[0];
  }

  EXPECT_TRUE(this->uids("inbox").empty());
  const auto junk = this->uids("junk");
  ASSERT_EQ(junk.size(), 1u);
  EXPECT_EQ(row("junk", junk[0])["flagged"], true) << "unstarring the other message left this one starred";
  const auto archived = this->uids("archive");
  ASSERT_EQ(archived.size(), 2u);
  for (std::uint32_t uid : archived) EXPECT_EQ(row("archive", uid)["flagged"], false);
  // Moves that found nothing to move write no log line.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"Moved 1 message(s) to Junk (Work)",
                                                   "Moved 2 message(s) to Archive (Work)"}));
}

// Another program moved a listed message away: each command names it as no
// longer in the folder and exits 4, nothing reaches another folder, and the
// cached row that would go on listing it is gone.
TEST_F(ChangingCommands, AMessageAnotherProgramMovedAwayIsNamedAsGone) {
  deliver("INBOX", mail("stays", "Mon, 01 Jan 2024 10:00:00 +0000"));
  deliver("INBOX", mail("moved away", "Tue, 02 Jan 2024 10:00:00 +0000"));
  const std::uint32_t listed = uids()[0];
  const std::string uid = std::to_string(listed);
  shared_dovecot().move(user_.name, listed, "INBOX", "Junk");

  const std::string gone = "message " + uid + " is no longer in INBOX\n";
  const std::vector<std::vector<std::string>> commands = {
      {"archive", "-a", "Work", "-u", uid},
      {"move", "-a", "Work", "-u", uid, "--to", "trash"},
      {"delete", "-a", "Work", "-u", uid, "--yes"},
      {"flag", "-a", "Work", "-u", uid},
      {"seen", "-a", "Work", "-u", uid},
  };
  for (const auto& args : commands) {
    expect_line(args, 4, "", gone);
    EXPECT_EQ(this->uids("inbox", false).size(), 1u) << args[0] << ": the gone message is still listed";
  }
  EXPECT_TRUE(this->uids("archive").empty());
  EXPECT_TRUE(this->uids("trash").empty());
  EXPECT_EQ(this->uids("junk").size(), 1u);
  EXPECT_TRUE(log_lines().empty()) << "nothing was moved or deleted";
}

TEST_F(ChangingCommands, ShortenedNamesDoNotPickAnAccountToChangeMailIn) {
  auto uids = three_messages();
  const std::string uid = std::to_string(uids[0]);
  MailUserPick other = next_mail_user();
  save(imap_account("Wife", other.name), other.password);
  const std::string ambiguous =
      "\"w\" could mean more than one account: Work, Wife — give the whole name, the e-mail address or the id\n";
  expect_line({"delete", "-a", "w", "-u", uid, "--yes"}, 1, "", ambiguous);
  expect_line({"move", "-a", "w", "-u", uid, "--to", "archive"}, 1, "", ambiguous);
  expect_line({"archive", "-a", "w", "-u", uid}, 1, "", ambiguous);
  EXPECT_EQ(this->uids().size(), 3u) << "nothing moved";
  // Reading and marking still take the first account the start of a name fits.
  expect_line({"seen", "-a", "w", "-u", uid}, 0, "Marked 1 message(s) read\n");
  expect_line({"move", "-a", "wo", "-u", uid, "--to", "archive"}, 0, "Moved 1 message(s) to Archive\n");
}

TEST_F(ChangingCommands, PausedAndPop3Accounts) {
  auto uids = three_messages();
  const std::string uid = std::to_string(uids[0]);

  Account pop = imap_account("Pop", user_.name);
  pop.incoming.kind = IncomingKind::pop3;
  pop.incoming.port = shared_dovecot().pop3_port();
  pop.incoming.leave_on_server = true;
  pop.in_unified = false;
  pop = save(pop, user_.password);
  auto downloaded = run_json({"list", "-a", "Pop", "--refresh"});
  ASSERT_EQ(downloaded["count"], 3);
  const std::string pop_uid = std::to_string(downloaded["messages"][0]["uid"].get<std::uint32_t>());

  expect_line({"seen", "-a", "Pop", "-u", pop_uid}, 0, "Marked 1 message(s) read\n");
  expect_line({"archive", "-a", "Pop", "-u", pop_uid}, 1, "", "this account has no Archive folder\n");
  expect_line({"move", "-a", "Pop", "-u", pop_uid, "--to", "archive"}, 4, "", "Pop has no archive folder\n");
  expect_line({"move", "-a", "Pop", "-u", pop_uid, "--to", "Elsewhere"}, 1, "",
              "Pop is a POP3 account — it has no server-side folders\n");
  expect_line({"list", "-f", "sent"}, 4, "", "Pop has no sent folder\n");
  expect_line({"delete", "-a", "Pop", "-u", pop_uid, "--yes"}, 0,
              "Removed 1 message(s) from this computer only — nothing is deleted on the POP3 server\n");
  EXPECT_EQ(run_json({"list", "-a", "Pop"})["count"], 2);
  EXPECT_EQ(this->uids().size(), 3u) << "the server copy stays";

  Account paused = account_;
  paused.paused = true;
  save(paused, user_.password);
  expect_line({"seen", "-a", "Work", "-u", uid}, 1, "", "Work is paused\n");
  expect_line({"delete", "-a", "Work", "-u", uid, "--yes"}, 1, "", "Work is paused\n");
  save(account_, "wrong password");
  ProgramRun refused = run({"flag", "-a", "Work", "-u", uid});
  EXPECT_EQ(refused.exit_code, 3) << refused.err;
}

TEST_F(ChangingCommands, AccountTestSignsInToBothServers) {
  expect_line({"test", "-a", "Work"}, 0, "localhost and localhost both answered.\n");
  EXPECT_EQ(run_json({"test", "-a", "Work"})["message"], "localhost and localhost both answered.");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"Tested account: Work", "Tested account: Work"}));

  Account paused = account_;
  paused.paused = true;
  save(paused, user_.password);
  expect_line({"test", "-a", "Work"}, 0, "localhost and localhost both answered.\n");

  Account pop = account_;
  pop.incoming.kind = IncomingKind::pop3;
  pop.incoming.port = shared_dovecot().pop3_port();
  pop.incoming.leave_on_server = true;
  save(pop, user_.password);
  expect_line({"test", "-a", "Work"}, 0, "localhost and localhost both answered.\n");

  save(account_, "wrong password");
  ProgramRun refused = run({"test", "-a", "Work"});
  EXPECT_EQ(refused.exit_code, 3) << refused.err;
  EXPECT_EQ(log_lines().size(), 4u) << "a failed test logs nothing";
}

}  // namespace
}  // namespace tovra::cli::testing
