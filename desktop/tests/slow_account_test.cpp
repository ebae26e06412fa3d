// One account's server sends a byte now and then, a little faster than the
// low-speed limit; through the dispatcher, another account's list on the real
// Dovecot is answered while the slow one still waits, and the slow one ends
// at its command's deadline with the time-out sentence. In the unified inbox
// the healthy account's rows come back long before that deadline, and the
// slow account is named beside them. Saving or deleting the slow account ends
// its work at once: nothing of it reaches the old server again, nor the
// cache of a deleted account; and however many commands pile up on it, the
// healthy account's cached list answers at once, its refreshes all answer
// with rows, and the threads stay few. A call made after a save is never
// handed the answer of one the save stopped.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "desktop_fixture.hpp"
#include "engine/cache/envelopes.hpp"
#include "engine/imap/dovecot_account.hpp"
#include "engine/imap/pool.hpp"
#include "engine/sync/sync_fixture.hpp"
#include "peers/scripted_server.hpp"
#include "store/records_json.hpp"

namespace tovra::desktop::test {
namespace {

using namespace std::chrono_literals;

// Far longer than the healthy account's work takes on any machine, and
// shorter than the scripted server's patience. The trickle below (a byte
// every 20 ms) passes the low-speed limit ten times over, so a busy machine
// that holds the server back for most of a second still does not trip it;
// the unified inbox waits a second for an account once the others are done.
EngineOptions eight_second_commands() {
  EngineOptions options;
  options.connections.operation_limit = 8s;
  options.connections.low_speed_time = 1s;
  options.connections.low_speed_bytes = 5;
  options.account_patience = 1s;
  return options;
}

class SlowAccount : public DesktopTest {
 protected:
  SlowAccount() : SlowAccount(eight_second_commands()) {}
  explicit SlowAccount(EngineOptions options) : DesktopTest(std::move(options)) {}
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
    save_slow_account(server);
  }
  // The slow account, on a server the caller has started.
  void save_slow_account(const peers::ScriptedServer& server) {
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

  // The answer to come of a call made now.
  std::future<Answer> start(std::string name, json::Value payload) {
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer = promise->get_future();
    handle_call(dispatcher_, Call{std::move(name), std::move(payload), [promise](Answer a) { promise->set_value(a); }});
    return answer;
  }

  // A row of the slow account's Inbox in the cache.
  void cache_slow_row() {
    Envelope row;
    row.account_id = slow_.id;
    row.folder = "INBOX";
    row.uid = 7;
    row.subject = "Cached before";
    auto cache = state().cache.lock();
    ASSERT_TRUE(cache.ok());
    ASSERT_TRUE(upsert_envelopes(**cache, {row}).ok());
  }

  std::size_t slow_rows_cached() {
    auto cache = state().cache.lock();
    if (!cache) return 0;
    auto rows = cached_envelopes(**cache, slow_.id, "INBOX", 100);
    return rows ? rows->size() : 0;
  }

  Account healthy_, slow_;
};

// The server's script was followed, and no connection came beyond it.
void expect_script_kept(peers::ScriptedServer& server) {
  EXPECT_EQ(server.finish(), "");
  EXPECT_EQ(server.extra_connections(), 0u) << "a connection beyond the script";
}

std::size_t threads_now() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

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
  expect_script_kept(server);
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
  expect_script_kept(server);
}

// The unified inbox leaves the slow account's work running; the account is
// then moved to the real server with a new password. The old server sees no
// new connection and never the new password; the next list is the new
// server's.
TEST_F(SlowAccount, ASaveEndsTheWorkLeftRunningAndTheNextListGoesToTheNewServer) {
  // The folders asked for, the server keeps the client waiting some three
  // seconds and then drops the connection: work still running after the
  // save would connect again.
  peers::ScriptedServer server;
  std::string waiting;
  while (waiting.size() < 160) waiting += "* OK still working\r\n";
  peers::imap_signed_in(server, "slow@example.test")
      .expect("a3 LIST \"\" \"*\"\r\n")
      .send_slowly(waiting, 1, 20ms)
      .close();
  server.start();
  save_slow_account(server);
  save_healthy();
  Answer unified = call("unified_inbox", {{"refresh", true}});
  ASSERT_TRUE(unified.ok) << unified.value.dump();
  ASSERT_EQ(unified.value["problems"].size(), 1u) << unified.value.dump();
  ASSERT_EQ(server.accepted(), 1u);

  const int n = sync_testing::next_user();
  const std::string user = sync_testing::user_name(n);
  const std::string new_password = "pw" + std::to_string(n);
  sync_testing::dovecot().deliver(
      user, "INBOX", sync_testing::message("bob@example.test", "On the new server", "Tue, 9 Jan 2024 10:00:00 +0000"));
  Account moved = sync_testing::imap_account(user, sync_testing::dovecot().imap_port());
  moved.id = slow_.id;
  moved.name = "Slow";
  const auto started = std::chrono::steady_clock::now();
  Answer saved = call("save_account", {{"account", serialize_account(moved)}, {"password", new_password}});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "the save waited for the work left running";
  ASSERT_TRUE(saved.ok) << saved.value.dump();

  Answer listed = call("list_messages", {{"accountId", slow_.id}, {"folder", "INBOX"}, {"refresh", true}});
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  ASSERT_EQ(listed.value.size(), 1u) << listed.value.dump();
  EXPECT_EQ(listed.value[0]["subject"], "On the new server");

  // Past the old server's drop: work that had gone on would have connected
  // again by now.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(server.finish(), "");
  EXPECT_EQ(server.extra_connections(), 0u) << "the old server was connected to after the save";
  EXPECT_EQ(server.received().find(new_password), std::string::npos) << "the new password went to the old server";
}

// Two healthy accounts on the real Dovecot, refreshed and searched by many
// calls at once, over both and over each: every call answers with the rows,
// and no account is said to be busy however many calls wait for it.
TEST_F(SlowAccount, ManyCallsOnHealthyAccountsAllAnswerWithRows) {
  save_healthy();
  const Account first = healthy_;
  save_healthy();
  std::vector<std::future<Answer>> unified;
  std::vector<std::future<Answer>> single;
  for (int i = 0; i < 8; ++i) {
    unified.push_back(i % 2 == 0 ? start("unified_inbox", {{"limit", 20 + i}, {"refresh", true}})
                                 : start("unified_search", {{"query", i % 4 == 1 ? "Still" : "here"}, {"limit", 20 + i}}));
    for (const Account* account : {&first, static_cast<const Account*>(&healthy_)}) {
      single.push_back(start("list_messages",
                             {{"accountId", account->id}, {"folder", "INBOX"}, {"limit", 20 + i}, {"refresh", true}}));
    }
  }
  for (std::future<Answer>& answer : unified) {
    ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
    Answer got = answer.get();
    ASSERT_TRUE(got.ok) << got.value.dump();
    EXPECT_EQ(got.value["messages"].size(), 2u) << got.value.dump();
    EXPECT_TRUE(got.value["problems"].empty()) << got.value.dump();
  }
  for (std::future<Answer>& answer : single) {
    ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
    Answer got = answer.get();
    ASSERT_TRUE(got.ok) << got.value.dump();
    EXPECT_EQ(got.value.size(), 1u) << got.value.dump();
  }
}

// A refresh stalled on the slow account's server when the account is moved
// to the real server: the same refresh asked after the save is not handed
// the stopped one's answer but reads the new server, and the stopped one is
// answered as stopped, which the page does not show as a failure and the log
// does not call one.
TEST_F(SlowAccount, ACallJoinedBeforeASaveIsNotHandedToACallAfterIt) {
  peers::ScriptedServer server;
  save_slow(server, "a3 SELECT \"INBOX\"\r\n");
  const json::Value refresh{{"accountId", slow_.id}, {"folder", "INBOX"}, {"refresh", true}};
  std::future<Answer> before = start("list_messages", refresh);
  for (int waited = 0; server.accepted() == 0 && waited < 2000; ++waited) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.accepted(), 1u);
  std::future<Answer> joined = start("list_messages", refresh);

  const int n = sync_testing::next_user();
  const std::string user = sync_testing::user_name(n);
  sync_testing::dovecot().deliver(
      user, "INBOX", sync_testing::message("bob@example.test", "On the new server", "Tue, 9 Jan 2024 10:00:00 +0000"));
  Account moved = sync_testing::imap_account(user, sync_testing::dovecot().imap_port());
  moved.id = slow_.id;
  moved.name = "Slow";
  ASSERT_TRUE(call("save_account", {{"account", serialize_account(moved)}, {"password", "pw" + std::to_string(n)}}).ok);

  Answer after = call("list_messages", refresh);
  ASSERT_TRUE(after.ok) << after.value.dump();
  ASSERT_EQ(after.value.size(), 1u) << after.value.dump();
  EXPECT_EQ(after.value[0]["subject"], "On the new server");

  for (std::future<Answer>* stopped : {&before, &joined}) {
    ASSERT_EQ(stopped->wait_for(5s), std::future_status::ready);
    Answer answer = stopped->get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, json::Value({{"stopped", true}, {"message", std::string(net::kStopped)}}))
        << answer.value.dump();
  }
  for (const std::string& line : sync_testing::log_lines(config_dir())) {
    EXPECT_FALSE(line.starts_with("Could not receive mail for Slow")) << line;
  }
  expect_script_kept(server);
}

// A command stalled on the slow account's server; saving the account with
// another server name (a save that keeps where its mail is read stops nothing) and
// then deleting it each answer at once, the stalled command ends with them, and
// nothing of the deleted account is left in the cache.
TEST_F(SlowAccount, SaveAndDeleteOfAStalledAccountAnswerAtOnce) {
  peers::ScriptedServer server;
  peers::imap_signed_in(server, "slow@example.test").expect("a3 SELECT \"INBOX\"\r\n").trickle("* OK wait\r\n", 20ms);
  server.next_connection();
  peers::imap_signed_in(server, "slow@example.test").expect("a3 SELECT \"INBOX\"\r\n").trickle("* OK wait\r\n", 20ms);
  server.start();
  save_slow_account(server);
  cache_slow_row();

  for (const std::string command : {"save_account", "delete_account"}) {
    const std::size_t connections = server.accepted();
    std::future<Answer> stalled =
        start("list_messages", {{"accountId", slow_.id}, {"folder", "INBOX"}, {"refresh", true}});
    for (int waited = 0; server.accepted() == connections && waited < 2000; ++waited) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.accepted(), connections + 1) << command;
    std::this_thread::sleep_for(200ms);  // into the SELECT the server never finishes

    const auto started = std::chrono::steady_clock::now();
    // The same server under another name: where its mail is read changes.
    Account moved = slow_;
    moved.incoming.host = "localhost";
    Answer answer = command == "save_account" ? call(command, {{"account", serialize_account(moved)}})
                                              : call(command, {{"id", slow_.id}});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << command;
    EXPECT_TRUE(answer.ok) << command << " " << answer.value.dump();
    ASSERT_EQ(stalled.wait_for(2s), std::future_status::ready) << command << ": the stalled command went on";
    EXPECT_FALSE(stalled.get().ok) << command;
  }
  EXPECT_EQ(slow_rows_cached(), 0u) << "a row of the deleted account is in the cache";
  expect_script_kept(server);
}

// One account stalled and forty commands on it at once, the unified inbox
// asked every second: the healthy account's cached list answers within a
// second every time, and the threads stay under a fixed bound.
TEST_F(SlowAccount, CommandsPilingUpOnAStalledAccountNeverHoldUpAnother) {
  peers::ScriptedServer server;
  save_slow(server, "a3 SELECT \"INBOX\"\r\n");
  save_healthy();
  Answer first = call("list_messages", {{"accountId", healthy_.id}, {"folder", "INBOX"}, {"refresh", true}});
  ASSERT_TRUE(first.ok) << first.value.dump();
  const std::size_t threads_before = threads_now();

  std::vector<std::future<Answer>> piled;
  piled.push_back(start("list_messages", {{"accountId", slow_.id}, {"folder", "INBOX"}, {"refresh", true}}));
  for (int waited = 0; server.accepted() == 0 && waited < 2000; ++waited) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.accepted(), 1u);
  for (int i = 0; i < 40; ++i) {
    piled.push_back(i % 2 == 0 ? start("search_messages", {{"accountId", slow_.id},
                                                           {"folder", "INBOX"},
                                                           {"query", "word " + std::to_string(i)}})
                               : start("list_messages", {{"accountId", slow_.id},
                                                         {"folder", "INBOX"},
                                                         {"limit", 10 + i},
                                                         {"refresh", true}}));
  }

  // The healthy account refreshed many times over meanwhile: every answer
  // has its row, none says the account is busy.
  std::vector<std::future<Answer>> healthy;
  for (int i = 0; i < 40; ++i) {
    healthy.push_back(i % 2 == 0 ? start("search_messages", {{"accountId", healthy_.id},
                                                             {"folder", "INBOX"},
                                                             {"query", i % 4 == 0 ? "Still" : "here"}})
                                 : start("list_messages", {{"accountId", healthy_.id},
                                                           {"folder", "INBOX"},
                                                           {"limit", 10 + i},
                                                           {"refresh", true}}));
  }

  std::size_t most_threads = 0;
  auto slowest = 0ms;
  for (int tick = 0; tick < 30; ++tick) {
    if (tick % 10 == 0) piled.push_back(start("unified_inbox", {{"refresh", true}}));
    const auto asked = std::chrono::steady_clock::now();
    std::future<Answer> cached = start("list_messages", {{"accountId", healthy_.id}, {"folder", "INBOX"}});
    ASSERT_EQ(cached.wait_for(1s), std::future_status::ready) << "the healthy account's cached list waited";
    slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - asked));
    EXPECT_EQ(cached.get().value.size(), 1u);
    most_threads = std::max(most_threads, threads_now());
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_LT(slowest, 1s);
  EXPECT_LT(most_threads, threads_before + 40) << "threads grew with the calls: " << most_threads;
  for (std::future<Answer>& answer : healthy) {
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
    Answer got = answer.get();
    ASSERT_TRUE(got.ok) << got.value.dump();
    ASSERT_EQ(got.value.size(), 1u) << got.value.dump();
    EXPECT_EQ(got.value[0]["subject"], "Still here");
  }

  // The account's work ends when it is removed, and every call has its
  // answer; none of the calls still waiting connects afterwards.
  ASSERT_TRUE(call("delete_account", {{"id", slow_.id}}).ok);
  for (std::future<Answer>& answer : piled) ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  expect_script_kept(server);
}

// Calls over every account wait on a stalled one for the accounts' patience,
// here long enough that a save could never wait for them to end: the save
// of the stalled account answers at once, however many such calls wait, and
// the calls it stopped name no problem of the account, log none, and still
// give the healthy account's row.
EngineOptions patience_past_the_save() {
  EngineOptions options = eight_second_commands();
  options.connections.operation_limit = 15s;
  options.account_patience = 12s;
  return options;
}

class StalledBesideUnifiedCalls : public SlowAccount {
 protected:
  StalledBesideUnifiedCalls() : SlowAccount(patience_past_the_save()) {}
};

TEST_F(StalledBesideUnifiedCalls, ASaveOfTheStalledAccountAnswersAtOnceAndTheCallsItStoppedNameNoProblem) {
  peers::ScriptedServer server;
  save_slow(server, "a3 LIST \"\" \"*\"\r\n");
  save_healthy();
  const std::size_t log_before = sync_testing::log_lines(config_dir()).size();

  // As many calls as commands have workers, each of its own (distinct
  // limits), every one waiting on the slow account. (A call begun after the
  // save would read the saved account and connect again.)
  std::vector<std::future<Answer>> unified;
  for (int i = 0; i < 16; ++i) unified.push_back(start("unified_inbox", {{"limit", 20 + i}, {"refresh", true}}));
  for (int waited = 0; server.accepted() == 0 && waited < 2000; ++waited) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.accepted(), 1u);
  std::this_thread::sleep_for(500ms);

  // Saved with another user: a save that keeps where its mail is read stops nothing.
  Account moved = slow_;
  moved.incoming.username = "moved@example.test";
  const auto started = std::chrono::steady_clock::now();
  Answer saved = call("save_account", {{"account", serialize_account(moved)}});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "the save waited behind the calls over every account";
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  for (std::future<Answer>& answer : unified) {
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "a call went on waiting after the save";
    Answer got = answer.get();
    ASSERT_TRUE(got.ok) << got.value.dump();
    EXPECT_EQ(got.value["messages"].size(), 1u) << got.value.dump();
    EXPECT_TRUE(got.value["problems"].empty()) << got.value.dump();
  }
  const std::vector<std::string> lines = sync_testing::log_lines(config_dir());
  for (std::size_t i = log_before; i < lines.size(); ++i) {
    EXPECT_FALSE(lines[i].starts_with("Could not receive mail for Slow")) << lines[i];
  }
  imap::forget_session(state(), slow_.id);
  expect_script_kept(server);
}

}  // namespace
}  // namespace tovra::desktop::test
