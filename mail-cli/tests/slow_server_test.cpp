// `tovramail list --refresh` against an IMAP server that sends a byte now and
// then: the command, run in-process with short limits, fails once, at the
// deadline all its steps share or at the low-speed limit, saying which. It
// never reads a folder guessed in place of the Inbox it could not look up.
// Beside an account on the real Dovecot, that server costs only its own rows:
// the other account's come back well within the deadline.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "args.hpp"
#include "engine/cache/envelopes.hpp"
#include "engine/imap/dovecot_account.hpp"
#include "engine/state/app_state.hpp"
#include "mail_fixture.hpp"
#include "peers/scripted_server.hpp"
#include "runner.hpp"
#include "store/account_store.hpp"
#include "support/temp_dir.hpp"

namespace tovra::cli {
namespace {

using namespace std::chrono_literals;

const std::string kOutOfTime = "could not list folders: the operation ran past its time limit of 1 second";
const std::string kCrawling = "could not list folders: less than 1 KiB arrived in 1 second";

// A deadline of one second; or one of 30 seconds that the low-speed limit,
// 1 KiB in one second, comes long before.
net::StreamOptions short_limits(bool low_speed) {
  net::StreamOptions limits;
  limits.operation_limit = low_speed ? 30s : 1s;
  limits.low_speed_time = 1s;
  limits.low_speed_bytes = low_speed ? 1024 : 0;
  return limits;
}

// The account "Slow" on `server`, which signs it in and then, asked for the
// folders, sends a byte of a LIST reply every 20 ms; the server started.
void save_slow_account(const tovra::testing::IsolatedHome& home, peers::ScriptedServer& server) {
  peers::imap_signed_in(server, "slow@example.test")
      .expect("a3 LIST \"\" \"*\"\r\n")
      .trickle("* LIST () \"/\" INBOX\r\n", 20ms);
  server.start();
  Account account = imap::testing::dovecot_account(Security::none, server.port(), "slow@example.test");
  account.name = "Slow";
  account.incoming.host = "127.0.0.1";
  ASSERT_TRUE(upsert_account(home.config_dir(), account, PasswordSecrets{"pw", ""}).ok());
}

// A command line run in-process, what it printed, and how long it took.
struct CapturedRun {
  CliStatus status;
  std::string out;
  std::string err;
  std::chrono::steady_clock::duration took;
};

CapturedRun run_captured(const std::vector<std::string>& args, const net::StreamOptions& limits,
                         std::chrono::milliseconds patience) {
  ParseOutcome parsed = parse_command_line(args);
  if (!std::holds_alternative<Cli>(parsed)) return {CliError{"not a command line", ErrorKind::usage}, "", "", {}};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const auto started = std::chrono::steady_clock::now();
  CliStatus status = run_command(std::get<Cli>(std::move(parsed)), limits, patience);
  const auto took = std::chrono::steady_clock::now() - started;
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  return {std::move(status), std::move(out), std::move(err), took};
}

struct SlowCase {
  std::string name;
  std::vector<std::string> args;  // after the configuration folder
  bool low_speed;
  std::string sentence;
};

class SlowServer : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowServer, ListRefreshFailsOnceAtTheCommandsDeadline) {
  const SlowCase& slow = GetParam();
  tovra::testing::IsolatedHome home;
  peers::ScriptedServer server;
  save_slow_account(home, server);

  std::vector<std::string> args = {"--config-dir", home.config_dir().string()};
  args.insert(args.end(), slow.args.begin(), slow.args.end());
  ParseOutcome parsed = parse_command_line(args);
  ASSERT_TRUE(std::holds_alternative<Cli>(parsed));
  const auto started = std::chrono::steady_clock::now();
  CliStatus status = run_command(std::get<Cli>(std::move(parsed)), short_limits(slow.low_speed));
  const auto took = std::chrono::steady_clock::now() - started;

  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, slow.sentence);
  EXPECT_EQ(status.error().kind, ErrorKind::failure);
  EXPECT_LT(took, 10s) << "a watchdog only: the script shows there was no second step";
  EXPECT_EQ(server.finish(), "");
  EXPECT_EQ(server.received().find("SELECT"), std::string::npos) << "no folder was read in the Inbox's place";
  EXPECT_EQ(server.extra_connections(), 0u) << "nothing was tried again";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SlowServer,
    ::testing::Values(SlowCase{"one_account", {"list", "--account", "Slow", "--refresh"}, false, kOutOfTime},
                      SlowCase{"unified_inbox", {"list", "--refresh"}, false, "Slow: " + kOutOfTime},
                      SlowCase{"low_speed", {"list", "--account", "Slow", "--refresh"}, true, kCrawling}),
    [](const ::testing::TestParamInfo<SlowCase>& param) { return param.param.name; });

TEST(SlowServerBesideAnother, ListRefreshGivesTheOtherAccountsRowsWellWithinTheDeadline) {
  tovra::testing::IsolatedHome home;
  peers::ScriptedServer server;
  save_slow_account(home, server);
  const testing::MailUserPick user = testing::next_mail_user();
  testing::shared_dovecot().deliver(user.name, "INBOX", testing::mail("Still here", "Mon, 08 Jan 2024 10:00:00 +0000"));
  ASSERT_TRUE(upsert_account(home.config_dir(), testing::imap_account("Work", user.name),
                             PasswordSecrets{user.password, ""})
                  .ok());

  // A byte every 20 ms passes the low-speed limit twice over; the deadline
  // is eight seconds, and the others wait a second for an account.
  net::StreamOptions limits;
  limits.operation_limit = 8s;
  limits.low_speed_time = 1s;
  limits.low_speed_bytes = 25;
  limits.ca_file = testing::shared_dovecot().ca_file().string();
  auto [status, out, err, took] = run_captured({"--config-dir", home.config_dir().string(), "list", "--refresh"}, limits, 1s);

  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_NE(out.find("Still here"), std::string::npos) << out;
  EXPECT_EQ(err, "Slow: no answer from the server 1 second after the other accounts had answered\n");
  EXPECT_LT(took, 5s) << "the other account's rows waited for the slow one's deadline";
  // The slow account's work ends alone, at its own deadline.
  EXPECT_EQ(server.finish(), "");
}

// A listing without --refresh is the cache's answer: a server that takes
// the connection and then says nothing is never asked, not even for its
// folders, and the command does not wait on it.
TEST(StalledServer, ListFromTheCacheNeverWaitsOnIt) {
  tovra::testing::IsolatedHome home;
  peers::ScriptedServer stalled;  // listening, never answering: not started
  Account account = imap::testing::dovecot_account(Security::none, stalled.port(), "stalled@example.test");
  account.name = "Stalled";
  account.incoming.host = "127.0.0.1";
  ASSERT_TRUE(upsert_account(home.config_dir(), account, PasswordSecrets{"pw", ""}).ok());
  {
    auto state = open_app_state(home.config_dir(), std::make_shared<SessionPool>());
    ASSERT_TRUE(state.ok()) << state.error();
    Envelope kept;
    kept.account_id = account.id;
    kept.folder = "INBOX";
    kept.uid = 7;
    kept.subject = "Kept from before";
    kept.date = 1704708000;
    auto cache = (*state)->cache.lock();
    ASSERT_TRUE(cache.ok());
    ASSERT_TRUE(upsert_envelopes(**cache, {kept}).ok());
  }

  for (const std::vector<std::string>& args : {std::vector<std::string>{"list"},
                                               std::vector<std::string>{"list", "-a", "Stalled"},
                                               std::vector<std::string>{"list", "-a", "Stalled", "-f", "inbox"}}) {
    std::vector<std::string> line = {"--config-dir", home.config_dir().string()};
    line.insert(line.end(), args.begin(), args.end());
    auto [status, out, err, took] = run_captured(line, {}, 30s);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_NE(out.find("Kept from before"), std::string::npos) << out;
    EXPECT_EQ(err, "");
    EXPECT_LT(took, 5s) << "the listing waited on the stalled server";
  }
  EXPECT_EQ(stalled.extra_connections(), 0u) << "the stalled server was asked";
}

}  // namespace
}  // namespace tovra::cli
