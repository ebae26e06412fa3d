// When an account is "still busy": only when the server of the work holding
// it has sent nothing for the accounts' patience. A large letter arriving
// steadily for longer than the patience leaves every other call of the
// account answered, and the receive pass logs nothing; a message the cache
// holds opens, and is answered, beside work stalled on a silent server; a
// call joined to stalled work is told the account is busy when a call of
// its own would be; and a pooled connection whose line went dead is replaced
// within seconds once the server can be reached again.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop_fixture.hpp"
#include "engine/cache/bodies.hpp"
#include "engine/imap/dovecot_account.hpp"
#include "engine/imap/pool.hpp"
#include "engine/sync/sync_fixture.hpp"
#include "peers/scripted_server.hpp"
#include "peers/slow_proxy.hpp"

namespace tovra::desktop::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kBusy = "Slow is still busy with an earlier request that its server has not answered";

EngineOptions with_patience(std::chrono::milliseconds patience) {
  EngineOptions options;
  options.account_patience = patience;
  options.connections.operation_limit = 60s;
  return options;
}

class BusyAccount : public DesktopTest {
 protected:
  explicit BusyAccount(std::chrono::milliseconds patience) : DesktopTest(with_patience(patience)) {}
  ~BusyAccount() override {
    if (!account_.id.empty()) imap::forget_session(state(), account_.id);
  }

  // The answer to come of a call made now.
  std::future<Answer> start(std::string name, json::Value payload) {
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer = promise->get_future();
    handle_call(dispatcher_, Call{std::move(name), std::move(payload), [promise](Answer a) { promise->set_value(a); }});
    return answer;
  }

  // An account of a Dovecot user of its own, reached on `port`.
  void save_dovecot_account(std::uint16_t port) {
    user_ = sync_testing::next_user();
    account_ = sync_testing::save_account(
        config_dir(), sync_testing::imap_account(sync_testing::user_name(user_), port), "pw" + std::to_string(user_));
  }
  void deliver(const std::string& subject, const std::string& body = "Hello.\r\n") {
    sync_testing::dovecot().deliver(
        sync_testing::user_name(user_), "INBOX",
        sync_testing::message("ann@example.test", subject, "Mon, 8 Jan 2024 10:00:00 +0000", "", body));
  }

  // The account "Slow" on a scripted server the caller has started.
  void save_scripted_account(const peers::ScriptedServer& server) {
    Account slow = imap::testing::dovecot_account(Security::none, server.port(), "slow@example.test");
    slow.name = "Slow";
    slow.incoming.host = "127.0.0.1";
    account_ = save(slow, PasswordSecrets{"pw", ""});
  }
  void wait_for_connection(const peers::ScriptedServer& server) {
    for (int waited = 0; server.accepted() == 0 && waited < 2000; ++waited) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.accepted(), 1u);
    std::this_thread::sleep_for(300ms);  // into the command the server never answers
  }

  // The message as the page names it from the folder's listing.
  json::Value message_at(std::uint32_t uid) {
    return listed_now(json::Value{{"accountId", account_.id}, {"folder", "INBOX"}, {"uid", uid}});
  }
  json::Value refresh(std::uint32_t limit = 50) const {
    return json::Value{{"accountId", account_.id}, {"folder", "INBOX"}, {"limit", limit}, {"refresh", true}};
  }

  int user_ = 0;
  Account account_;
};

class SteadyLetter : public BusyAccount {
 protected:
  SteadyLetter() : BusyAccount(1s) {}
};

// Some 1.2 MB at 300 KB/s: four seconds and more of steady arrival, four
// times the patience.
TEST_F(SteadyLetter, EveryOtherCallOfTheAccountIsAnsweredWhileALargeLetterArrives) {
  sync_testing::dovecot();  // started before the line to it
  peers::SlowProxy line(sync_testing::dovecot().imap_port());
  save_dovecot_account(line.port());
  deliver("Small one");
  std::string body;
  while (body.size() < 1'200'000) body += std::string(76, 'x') + "\r\n";
  deliver("The large letter", body);
  Answer listed = call("list_messages", refresh());
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  ASSERT_EQ(listed.value.size(), 2u);
  const std::size_t log_before = sync_testing::log_lines(config_dir()).size();

  line.limit_rate(300 * 1024);
  const auto asked = Clock::now();
  std::future<Answer> letter = start("open_message", message_at(2));
  std::this_thread::sleep_for(300ms);
  std::vector<std::pair<std::string, std::future<Answer>>> others;
  others.emplace_back("refresh", start("list_messages", refresh(20)));
  others.emplace_back("open", start("open_message", message_at(1)));
  others.emplace_back("search", start("search_messages", {{"accountId", account_.id}, {"folder", "INBOX"}, {"query", "Small"}}));
  others.emplace_back("folders", start("list_folders", {{"accountId", account_.id}}));
  others.emplace_back("receive", start("receive_all", json::Value::object()));

  ASSERT_EQ(letter.wait_for(120s), std::future_status::ready);
  Answer opened = letter.get();
  const auto took = Clock::now() - asked;
  ASSERT_TRUE(opened.ok) << opened.value.dump().substr(0, 300);
  EXPECT_EQ(opened.value["subject"], "The large letter");
  EXPECT_GT(took, 3s) << "the letter did not arrive for longer than the patience";
  for (auto& [what, answer] : others) {
    ASSERT_EQ(answer.wait_for(60s), std::future_status::ready) << what;
    Answer got = answer.get();
    EXPECT_TRUE(got.ok) << what << ": " << got.value.dump().substr(0, 300);
  }
  const std::vector<std::string> lines = sync_testing::log_lines(config_dir());
  for (std::size_t i = log_before; i < lines.size(); ++i) {
    EXPECT_FALSE(lines[i].starts_with("Could not receive mail")) << lines[i];
  }
}

// A patience far longer than any bound below: nothing here may wait for it.
class StalledServer : public BusyAccount {
 protected:
  StalledServer() : BusyAccount(30s) {}
};

// The server takes the SELECT and never answers; calls pile up behind it in
// the account's queue. The message the cache holds opens at once all the
// same, and so do a reply to it and a forward of it.
TEST_F(StalledServer, AMessageTheCacheHoldsOpensAtOnce) {
  peers::ScriptedServer server;
  peers::imap_signed_in(server, "slow@example.test").expect("a3 SELECT \"INBOX\"\r\n").hold();
  server.start();
  save_scripted_account(server);
  {
    auto cache = state().cache.lock();
    ASSERT_TRUE(cache.ok());
    ASSERT_TRUE(store_body(**cache, account_.id, "INBOX", 7,
                           sync_testing::message("ann@example.test", "Kept here", "Mon, 8 Jan 2024 10:00:00 +0000"))
                    .ok());
  }
  std::vector<std::future<Answer>> piled;
  piled.push_back(start("list_messages", refresh()));
  wait_for_connection(server);
  for (int i = 0; i < 8; ++i) piled.push_back(start("list_messages", refresh(10 + i)));

  struct Case {
    std::string command;
    json::Value payload;
    std::string key;
    std::string expected;
  };
  json::Value reply = message_at(7);
  reply["replyAll"] = false;
  for (const Case& c : {Case{"open_message", message_at(7), "subject", "Kept here"},
                        Case{"reply_draft", reply, "subject", "Re: Kept here"},
                        Case{"forward_draft", message_at(7), "subject", "Fwd: Kept here"}}) {
    const auto asked = Clock::now();
    std::future<Answer> answer = start(c.command, c.payload);
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready) << c.command << " waited behind the stalled work";
    EXPECT_LT(Clock::now() - asked, 2s) << c.command;
    Answer got = answer.get();
    ASSERT_TRUE(got.ok) << c.command << ": " << got.value.dump();
    EXPECT_EQ(got.value[c.key], c.expected) << c.command;
  }
  for (std::future<Answer>& answer : piled) EXPECT_NE(answer.wait_for(0s), std::future_status::ready);

  ASSERT_TRUE(call("delete_account", {{"id", account_.id}}).ok);
  for (std::future<Answer>& answer : piled) ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  account_ = {};
  EXPECT_EQ(server.finish(), "");
}

class JoinedCall : public BusyAccount {
 protected:
  JoinedCall() : BusyAccount(2s) {}
};

// The same refresh asked twice of a server that went silent: the second,
// joined to the first, is told the account is busy about the patience
// after the server's last word, while the first still waits on it.
TEST_F(JoinedCall, AJoinedCallAnswersWithinAboutThePatience) {
  peers::ScriptedServer server;
  peers::imap_signed_in(server, "slow@example.test").expect("a3 SELECT \"INBOX\"\r\n").hold();
  server.start();
  save_scripted_account(server);
  std::future<Answer> first = start("list_messages", refresh());
  wait_for_connection(server);

  const auto asked = Clock::now();
  std::future<Answer> joined = start("list_messages", refresh());
  ASSERT_EQ(joined.wait_for(10s), std::future_status::ready) << "the joined call waited for the stalled work's end";
  EXPECT_LT(Clock::now() - asked, 5s);
  EXPECT_EQ(joined.get(), error(kBusy));
  EXPECT_NE(first.wait_for(0s), std::future_status::ready);

  imap::forget_session(state(), account_.id);
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(server.finish(), "");
}

class DeadLine : public BusyAccount {
 protected:
  DeadLine() : BusyAccount(15s) {}
};

// The pooled connection's line goes quiet without a word (the server is
// reachable again on a new connection): the next call is answered from a
// new connection within seconds, not after the read time-out of a minute.
TEST_F(DeadLine, APooledSessionThatWentSilentIsReplacedWithinSeconds) {
  sync_testing::dovecot();
  peers::SlowProxy line(sync_testing::dovecot().imap_port());
  save_dovecot_account(line.port());
  deliver("Still here");
  Answer first = call("list_messages", refresh());
  ASSERT_TRUE(first.ok) << first.value.dump();
  const std::size_t connections = line.accepted();

  line.silence();
  const auto asked = Clock::now();
  Answer again = call("list_messages", refresh(20));
  const auto took = Clock::now() - asked;
  ASSERT_TRUE(again.ok) << again.value.dump();
  ASSERT_EQ(again.value.size(), 1u);
  EXPECT_EQ(again.value[0]["subject"], "Still here");
  EXPECT_LT(took, 15s) << "the silent connection was waited on";
  EXPECT_EQ(line.accepted(), connections + 1);
}

}  // namespace
}  // namespace tovra::desktop::test
