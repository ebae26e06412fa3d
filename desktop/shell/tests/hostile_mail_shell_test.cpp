// tovra_email under Xvfb against a real Dovecot holding mail whose text ends
// in bytes glibc's decoders answer wrongly: the messages that once ended the
// program 3–4 s into every start are listed and read in the window. Then a C
// library whose decoder ends the program stands in for a fault not yet
// found: the start that meets the message ends, and no later start does.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "engine/sync/sync_fixture.hpp"
#include "shell_fixture.hpp"
#include "store/ended_reading.hpp"
#include "support/hostile_charsets.hpp"

namespace tovra::testing {
namespace {

using json::Value;

const std::string kListedSubjects = "[...document.querySelectorAll('#msg-list .msg-subject')].map(e => e.textContent)";
const std::string kReplacement = "\xEF\xBF\xBD";

std::string row_starting(const std::string& subject) {
  return "[...document.querySelectorAll('#msg-list .msg')]"
         ".find(r => r.querySelector('.msg-subject').textContent.startsWith('" + subject + "'))";
}

class HostileMail : public ShellSmoke {
 protected:
  // Whether the list shows `count` rows.
  bool lists(std::size_t count) {
    return eventually("main", kListedSubjects + ".length", static_cast<std::int64_t>(count));
  }

  // The row whose subject starts so, clicked: the heading and text its
  // reading pane shows.
  Value open_row(const std::string& subject) {
    EXPECT_EQ(ask("js main " + row_starting(subject) + ".click(); return 1"), 1);
    const std::string shown =
        "const heading = document.querySelector('#reader-content h1')?.textContent ?? '';"
        " return heading.startsWith('" + subject + "') ? [heading, document.querySelector('#reader-content .paper')"
        "?.shadowRoot?.textContent ?? ''] : null";
    for (auto deadline = std::chrono::steady_clock::now() + kAnswerLimit; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(200ms)) {
      if (std::optional<Value> value = try_js("main", shown); value && !value->is_null()) return *value;
    }
    return Value();
  }
};

TEST_F(HostileMail, MailThatEndedTheProgramReadsAndAMessageThatEndsItEndsNoLaterStart) {
  peers::Dovecot& dovecot = sync_testing::dovecot();
  const int n = sync_testing::next_user();
  const std::string user = sync_testing::user_name(n);
  dovecot.deliver(user, "INBOX",
                  sync_testing::message("Ann <ann@example.test>", "An ordinary letter", "Mon, 4 Jan 2027 10:00:00 +0000",
                                        "", "Hello.\r\n"));
  int hostile = 0;
  for (const HostileText& text : program_ending_texts()) {
    dovecot.deliver(user, "INBOX", message_in_every_place(text, "hostile" + std::to_string(hostile++)));
  }
  more_environment_["SSL_CERT_FILE"] = dovecot.ca_file().string();
  start_probe();
  ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
  ASSERT_TRUE(eventually("main", "document.getElementById('add-account-btn') !== null", true));
  ASSERT_NO_FATAL_FAILURE(fill_account_editor(user, "pw" + std::to_string(n), dovecot.imap_port()));
  ASSERT_NO_FATAL_FAILURE(save_account_editor());
  ASSERT_TRUE(lists(4)) << ask("js main return " + kListedSubjects).dump();
  for (int i = 0; i < hostile; ++i) {
    const Value shown = open_row("hostile" + std::to_string(i));
    ASSERT_TRUE(shown.is_array()) << "hostile" << i << " was not shown";
    EXPECT_NE(shown[0].get<std::string>().find(kReplacement), std::string::npos) << shown.dump();
    EXPECT_NE(shown[1].get<std::string>().find("Text"), std::string::npos) << shown.dump();
  }

  // The program is started again, as it is every day, with the messages on
  // the server: its start-up refresh reads them and it stays.
  ASSERT_EQ(kill(probe_->pid(), SIGTERM), 0);
  ASSERT_TRUE(probe_->wait(20s).has_value());
  start_probe();
  ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
  ASSERT_TRUE(lists(4));
  ask("menu refresh");
  std::this_thread::sleep_for(5s);
  ASSERT_TRUE(lists(4)) << "the program did not stay";

  // A message that meets the stand-in fault ends the start that reads it.
  ASSERT_EQ(kill(probe_->pid(), SIGTERM), 0);
  ASSERT_TRUE(probe_->wait(20s).has_value());
  dovecot.deliver(user, "INBOX", message_in_every_place(program_ending_stand_in(), "ender"));
  more_environment_["LD_PRELOAD"] = TOVRA_CRASHING_ICONV;
  more_environment_["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0";
  probe_.emplace(std::vector<std::string>{TOVRA_PROBE_PATH}, environment(), stderr_file());
  ASSERT_TRUE(probe_->started());
  // The page's first listing may come from the cache: once the window is
  // up, Send and Receive reads the new message for certain.
  std::optional<int> ended = probe_->wait(20s);
  if (!ended && probe_->read_line(1s) == "ready") {
    probe_->write_line("menu refresh");
    probe_->read_line(kAnswerLimit);
    ended = probe_->wait(90s);
  }
  std::string said;
  for (const std::string& line : stderr_lines()) said += "\n  " + line;
  ASSERT_TRUE(ended.has_value()) << "the stand-in fault did not end the program" << said;

  // Every later start, with the fault still there, stays and lists the
  // message by what it did.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    start_probe();
    ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
    ask("menu refresh");
    ASSERT_TRUE(eventually("main", row_starting(kEndedTheProgramSubject) + " !== undefined", true))
        << ask("js main return " + kListedSubjects).dump();
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(lists(5)) << "the program did not stay";
    ASSERT_EQ(kill(probe_->pid(), SIGTERM), 0);
    ASSERT_TRUE(probe_->wait(20s).has_value());
  }
}

}  // namespace
}  // namespace tovra::testing
