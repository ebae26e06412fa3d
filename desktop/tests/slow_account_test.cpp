// One account's server sends a byte now and then, a little faster than the
// low-speed limit; through the dispatcher, another account's list on the real
// Dovecot is answered while the slow one still waits, and the slow one ends
// at its command's deadline with the time-out sentence. In the unified inbox
// the healthy account's rows come back long before that deadline, and the
// slow account is named beside them.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "desktop_fixture.hpp"
#include "engine/imap/dovecot_account.hpp"
#include "engine/imap/pool.hpp"
#include "engine/sync/sync_fixture.hpp"
#include "peers/scripted_server.hpp"

namespace tovra::desktop::test {
namespace {

using namespace std::chrono_literals;

// Far longer than the healthy account's work takes on any machine, and
// shorter than the scripted server's patience. The trickle below (a byte
// every 20 ms) passes the low-speed limit twice over; the unified inbox waits
// a second for an account once the others are done.
EngineOptions eight_second_commands() {
  EngineOptions options;
  options.connections.operation_limit = 8s;
  options.connections.low_speed_time = 1s;
  options.connections.low_speed_bytes = 25;
  options.connections.account_patience = 1s;
  return options;
}

class SlowAccount : public DesktopTest {
 protected:
  SlowAccount() : DesktopTest(eight_second_commands()) {}
  ~SlowAccount() override {
    for (const Account* account : {&healthy_, &slow_}) {
      if (!account->id.empty()) imap::forget_session(state(), account->id);
    }
  }

  // The slow account, first in the accounts' order: signed in on `server`,
  // which then trickles after the command the test expects; started here.
  void save_slow(peers::ScriptedServer& server, const std::string& awaited) {
    peers::imap_signed_in(server, "slow@example.test").expect(awaited).trickle("* OK still working\r\n", 20ms);
    server.start();
    Account slow = imap::testing::dovecot_account(Security::none, server.port(), "slow@example.test");
    slow.name = "Slow";
    slow.incoming.host = "127.0.0.1";
    slow_ = save(slow, PasswordSecrets{"pw", ""});
  }

  // An account on the real Dovecot with one message, "Still here".
  void save_healthy() {
    const std::string user = sync_testing::user_name(sync_testing::next_user());
    sync_testing::dovecot().deliver(
        user, "INBOX", sync_testing::message("ann@example.test", "Still here", "Mon, 8 Jan 2024 10:00:00 +0000"));
    healthy_ = sync_testing::save_account(config_dir(),
                                          sync_testing::imap_account(user, sync_testing::dovecot().imap_port()),
                                          "pw" + user.substr(4, user.find('@') - 4));
  }

  Account healthy_, slow_;
};

TEST_F(SlowAccount, AnotherAccountsListIsAnsweredWhileOneServerTrickles) {
  peers::ScriptedServer server;
  save_slow(server, "a3 SELECT \"INBOX\"\r\n");
  save_healthy();

  auto slow_answer = std::make_shared<std::promise<Answer>>();
  std::future<Answer> slow_done = slow_answer->get_future();
  handle_call(dispatcher_, Call{"list_messages", json::Value{{"accountId", slow_.id}, {"folder", "INBOX"}, {"refresh", true}},
                                [slow_answer](Answer a) { slow_answer->set_value(std::move(a)); }});
  // Once the slow server has its connection, the slow command holds its
  // account's session for as long as the server keeps it waiting.
  for (int waited = 0; server.accepted() == 0 && waited < 2000; ++waited) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.accepted(), 1u);

  Answer healthy = call("list_messages", {{"accountId", healthy_.id}, {"folder", "INBOX"}, {"refresh", true}});
  const bool slow_still_waiting = slow_done.wait_for(0s) != std::future_status::ready;
  ASSERT_TRUE(healthy.ok) << healthy.value.dump();
  ASSERT_EQ(healthy.value.size(), 1u);
  EXPECT_EQ(healthy.value[0]["subject"], "Still here");
  EXPECT_TRUE(slow_still_waiting) << "the healthy account waited for the slow one";

  ASSERT_EQ(slow_done.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(slow_done.get(), error("could not open INBOX: the operation ran past its time limit of 8 seconds"));
  imap::forget_session(state(), slow_.id);
  EXPECT_EQ(server.finish(), "");
  EXPECT_EQ(server.extra_connections(), 0u);
}

TEST_F(SlowAccount, TheUnifiedInboxAnswersTheHealthyRowsWellWithinTheDeadline) {
  peers::ScriptedServer server;
  save_slow(server, "a3 LIST \"\" \"*\"\r\n");
  save_healthy();

  const auto started = std::chrono::steady_clock::now();
  Answer unified = call("unified_inbox", {{"refresh", true}});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(unified.ok) << unified.value.dump();
  ASSERT_EQ(unified.value["messages"].size(), 1u) << unified.value.dump();
  EXPECT_EQ(unified.value["messages"][0]["subject"], "Still here");
  ASSERT_EQ(unified.value["problems"].size(), 1u) << unified.value.dump();
  EXPECT_EQ(unified.value["problems"][0]["account"], "Slow");
  EXPECT_EQ(unified.value["problems"][0]["error"],
            "no answer from the server 1 second after the other accounts had answered");
  EXPECT_LT(took, 5s) << "the healthy rows waited for the slow account's deadline of 8 seconds";
  EXPECT_GE(took, 1s) << "the slow account was not given its second";

  // The slow account's work goes on alone and ends at its own deadline.
  imap::forget_session(state(), slow_.id);
  EXPECT_EQ(server.finish(), "");
  EXPECT_EQ(server.extra_connections(), 0u);
}

}  // namespace
}  // namespace tovra::desktop::test
