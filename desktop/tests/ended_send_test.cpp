// The desktop program (its test host) killed while a server that answers
// QUIT late finishes a letter it has accepted: the next send, by tovramail
// on the same configuration folder, does not deliver it again and files the
// one copy in Sent the killed program could not.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "mail_peers.hpp"
#include "store/outbox.hpp"
#include "test_host_fixture.hpp"

namespace tovra::desktop {
namespace {

namespace fs = std::filesystem;

// Counts the messages of a Maildir folder whether still in new or already in cur, as a filed copy
// may lie in either. A folder that does not exist yet counts as 0: opening it sets the error code,
// which ends the loop instead of throwing.
std::size_t files_in(const fs::path& maildir_folder) {
  std::size_t count = 0;
  for (const char* part : {"new", "cur"}) {
    std::error_code missing;
    for (fs::directory_iterator it(maildir_folder / part, missing), end; !missing && it != end; it.increment(missing)) {
      ++count;
    }
  }
  return count;
}

TEST(EndedSend, ALetterTheServerAcceptedIsNotSentAgainAfterTheDesktopWasKilled) {
  peers::Dovecot& dovecot = sync_testing::dovecot();
  peers::SmtpCapture& smtp = pass_testing::smtp_capture();
  const int n = sync_testing::next_user();
  const test::MailUser user{sync_testing::user_name(n), "pw" + std::to_string(n)};

  // Both programs trust both servers' test certificates.
  tovra::testing::TempDir certificates;
  // SSL_CERT_FILE names a single file, so both certificates are joined in one. The variable is set
  // before the host starts, because a process takes its environment at its start.
  const fs::path both = certificates.path() / "cas.pem";
  tovra::testing::write_file(both, tovra::testing::read_file(dovecot.ca_file()) + "\n" +
                                       tovra::testing::read_file(smtp.ca_file()));
  ::setenv("SSL_CERT_FILE", both.c_str(), 1);
  Host host;
  const fs::path config = host.config_dir();
  const Account account = sync_testing::save_account(config, test::peer_account(user, "Work"), user.password);
  const std::string subject = "Answered late";
  auto queued = queue_message(config, account.id, account.name, subject, {"ann@example.test"},
                              "From: <" + user.address + ">\r\nTo: ann@example.test\r\nSubject: " + subject +
                                  "\r\nMessage-ID: <late." + std::to_string(n) + "@example.test>\r\n\r\nBody\r\n",
                              false);
  ASSERT_TRUE(queued.ok()) << queued.error();

  // Other tests may use the same capture server, so a letter counts only with this user's envelope
  // sender and this subject.
  auto arrivals = [&] {
    int count = 0;
    for (const peers::CapturedMessage& message : smtp.messages()) {
      count += message.mail_from == user.address && message.data.find("Subject: " + subject) != std::string::npos;
    }
    return count;
  };
  const fs::path sent_folder = dovecot.dir() / "mail" / user.address / "Maildir" / ".Sent";

  // Taken before the send, so a QUIT held earlier is not mistaken for this one.
  const std::size_t held_before = smtp.quits_held();
  smtp.hold_quit(true);
  // The call cannot be waited for here: the host has to be killed while it is still sending. Its
  // answer is dropped for the same reason.
  std::thread sending([&] { (void)invoke(host.port(), "send_all", json::Value::object()); });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (smtp.quits_held() == held_before && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Read before the kill but asserted only after the join: a failed ASSERT returns at once, and
  // destroying a thread that is still joinable ends the whole test program.
  const bool held = smtp.quits_held() > held_before;
  ::kill(host.pid(), SIGKILL);
  sending.join();
  smtp.hold_quit(false);
  ASSERT_TRUE(held) << "the desktop never said QUIT: " << host.output();
  // The entry has left the outbox although QUIT was never answered, so acceptance alone settles
  // it.
  EXPECT_TRUE(load_outbox(config).empty());
  EXPECT_EQ(files_in(sent_folder), 0u) << "killed before its copy in Sent";

  std::string printed;
  const int status =
      peers::run_program({TOVRAMAIL_PATH, "--config-dir", config.string(), "outbox", "--send"}, &printed);
  EXPECT_EQ(status, 0) << printed;
  // Nothing is sent in this run, yet the files in Sent go from 0 to 1: the missing copy is filed
  // without a second delivery.
  EXPECT_EQ(printed, "Sent 0.\n");
  EXPECT_EQ(arrivals(), 1);
  EXPECT_EQ(files_in(sent_folder), 1u);
  dovecot.trust_in_process();
}

}  // namespace
}  // namespace tovra::desktop
