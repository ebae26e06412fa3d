// Mail labelled with a character set whose bytes glibc's decoders answer
// wrongly, through the built tovramail against Dovecot over IMAP and POP3:
// the list that fetches it, every later list and the reading of it end
// normally, with U+FFFD where the bytes were. The same for every set
// `iconv -l` lists, with hostile tails.

#include <gtest/gtest.h>

#include <algorithm>

#include "mail_fixture.hpp"
#include "support/hostile_charsets.hpp"

namespace tovra::cli::testing {
namespace {

using tovra::testing::HostileText;

const std::string kReplacement = "\xEF\xBF\xBD";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class HostileCharsets : public MailCommands {
 protected:
  // Every listed row read as text and as JSON; what the list showed.
  nlohmann::json list_and_read_all(const std::string& account) {
    nlohmann::json rows = run_json({"list", "-a", account, "--refresh", "-n", "200"});
    for (const auto& row : rows["messages"]) {
      const std::string uid = std::to_string(row["uid"].get<std::uint32_t>());
      SCOPED_TRACE(row["subject"].get<std::string>());
      ProgramRun text = run({"read", "-a", account, "-u", uid});
      EXPECT_EQ(text.exit_code, 0) << text.err;
      ProgramRun json = run({"read", "-a", account, "-u", uid, "--json"});
      EXPECT_EQ(json.exit_code, 0) << json.err;
    }
    EXPECT_EQ(run_json({"list", "-a", account})["count"], rows["count"]) << "a later list";
    return rows;
  }
};

TEST_F(HostileCharsets, TheShapesThatEndedTheProgramReadOverImapAndPop3) {
  for (const HostileText& text : tovra::testing::program_ending_texts()) {
    deliver("INBOX", tovra::testing::message_in_every_place(text, "hostile"));
  }
  Account pop = imap_account("Pop", user_.name);
  pop.incoming.kind = IncomingKind::pop3;
  pop.incoming.port = shared_dovecot().pop3_port();
  pop.incoming.leave_on_server = true;
  pop.in_unified = false;
  save(pop, user_.password);
  for (const std::string account : {"Work", "Pop"}) {
    SCOPED_TRACE(account);
    const nlohmann::json rows = list_and_read_all(account);
    ASSERT_EQ(rows["count"], 3) << rows.dump();
    for (const auto& row : rows["messages"]) {
      const std::string subject = row["subject"];
      EXPECT_TRUE(subject.starts_with("hostile ") && has(subject, kReplacement)) << subject;
      EXPECT_TRUE(has(row["from"]["name"].get<std::string>(), kReplacement)) << row.dump();
    }
    ProgramRun read = run({"read", "-a", account, "-u", std::to_string(rows["messages"][0]["uid"].get<std::uint32_t>())});
    EXPECT_TRUE(has(read.out, "Subject: hostile ")) << read.out;
    EXPECT_TRUE(has(read.out, "Text ")) << read.out;
  }
}

TEST_F(HostileCharsets, EveryListedCharsetWithHostileTailsReads) {
  const std::vector<std::string> labels = tovra::testing::listed_charsets();
  ASSERT_GT(labels.size(), 500u);
  const std::vector<std::string>& tails = tovra::testing::hostile_tails();
  std::vector<HostileText> batch;
  int messages = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    batch.push_back({labels[i], labels[i], "Ab " + tails[i % tails.size()]});
    if (batch.size() < 50 && i + 1 < labels.size()) continue;
    deliver("INBOX", tovra::testing::message_of_many(batch, "many" + std::to_string(messages++)));
    batch.clear();
  }
  const nlohmann::json rows = list_and_read_all("Work");
  EXPECT_EQ(rows["count"], messages);
}

// A C library whose decoder ends the program stands in for a fault not yet
// found: the list that meets the message ends, and from then on neither
// program reads it again, so no later start ends on it.
TEST_F(HostileCharsets, AMessageThatEndedTheProgramIsNotReadAgain) {
  deliver("INBOX", mail("before", "Mon, 01 Jan 2024 10:00:00 +0000"));
  deliver("INBOX", tovra::testing::message_in_every_place(tovra::testing::program_ending_stand_in(), "ender"));
  ProgramEnv crashing = program_env();
  crashing.changes["LD_PRELOAD"] = TOVRA_CRASHING_ICONV;
  crashing.changes["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0";
  const ProgramRun ended = run_tovramail({"list", "-a", "Work", "--refresh", "--json"}, crashing);
  ASSERT_NE(ended.exit_code, 0) << "the stand-in fault did not end the program\n" << ended.out;

  for (int start = 0; start < 2; ++start) {
    const ProgramRun listed = run_tovramail({"list", "-a", "Work", "--refresh", "--json"}, crashing);
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const nlohmann::json rows = nlohmann::json::parse(listed.out);
    ASSERT_EQ(rows["count"], 2) << rows.dump();
    std::vector<std::string> subjects;
    for (const auto& row : rows["messages"]) subjects.push_back(row["subject"]);
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (std::vector<std::string>{
                            "This message ended the program when it was read, so it is not read again.", "before"}));
  }
  const nlohmann::json rows = run_json({"list", "-a", "Work"});
  for (const auto& row : rows["messages"]) {
    if (row["subject"] == "before") continue;
    const ProgramRun read = run_tovramail({"read", "-a", "Work", "-u", std::to_string(row["uid"].get<std::uint32_t>())},
                                          crashing);
    EXPECT_EQ(read.exit_code, 1);
    EXPECT_EQ(read.err, "this message ended the program when it was read, so it is not read again\n");
  }
}

}  // namespace
}  // namespace tovra::cli::testing
