// Servers that misbehave on purpose: one whose reply never ends, one that
// sends a byte now and then and never finishes. Over IMAP, POP3 and SMTP the
// operation must fail with a sentence within its limits (the reply limit,
// the low-speed limit, the deadline), its memory must stay bounded by the
// reply limit, a reply too large is not fetched again, a command's steps
// share one deadline, and a slow account holds up no other account. A call
// waiting for an account whose server drips is told it is busy within the
// accounts' patience, and a connection made in place of one that went
// silent is given up within it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "engine/imap/folders.hpp"
#include "engine/imap/pool.hpp"
#include "engine/pop3/fetch.hpp"
#include "engine/smtp/transport.hpp"
#include "engine/state/app_state.hpp"
#include "engine/sync/sync_folder.hpp"
#include "engine/sync/unified_inbox.hpp"
#include "store/account_store.hpp"
#include "peers/scripted_server.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using peers::ScriptedServer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Small limits, so that the cases end in seconds. A server that trickles
// meets a limit of one second; one that floods meets the reply limit long
// before its operation's limit, however loaded the machine.
constexpr std::size_t kReplyLimit = 1024 * 1024;
constexpr std::chrono::milliseconds kOperationLimit = 1s;
constexpr std::chrono::milliseconds kFloodOperationLimit = 15s;
// A byte every 20 ms: far inside the read time-out, so only the operation's
// limit can end the trickle.
constexpr std::chrono::milliseconds kTrickle = 20ms;
// What a bounded operation may add to the process's peak memory: its reply
// limit with ample room for the allocator and the sanitiser. An endless reply
// read without a limit passes it within a second.
constexpr std::size_t kMemoryBound = 64u * 1024 * 1024;

const std::string kTooLarge = "the server sent more than 1 MiB in one reply";
const std::string kTooSlow = "the operation ran past its time limit of 1 second";
const std::string kCrawling = "less than 1 KiB arrived in 1 second";

// How a server misbehaves, and so which limit ends its operation.
enum class Misbehaviour {
  floods,    // the reply limit
  trickles,  // the deadline, a second away
  crawls,    // the low-speed limit, long before a deadline of 30 seconds
};

net::StreamOptions small_limits(Misbehaviour misbehaviour = Misbehaviour::trickles) {
  net::StreamOptions options;
  options.max_reply = kReplyLimit;
  switch (misbehaviour) {
    case Misbehaviour::floods: options.operation_limit = kFloodOperationLimit; break;
    case Misbehaviour::trickles: options.operation_limit = kOperationLimit; break;
    case Misbehaviour::crawls:
      options.operation_limit = 30s;
      options.low_speed_bytes = 1024;
      options.low_speed_time = 1s;
      break;
  }
  return options;
}

// What the limit that ends the operation allows, before a loaded machine's
// slack.
std::chrono::milliseconds allowed(Misbehaviour misbehaviour) {
  switch (misbehaviour) {
    case Misbehaviour::floods: return kFloodOperationLimit;
    case Misbehaviour::trickles: return kOperationLimit;
    case Misbehaviour::crawls: return 1s;
  }
  return kOperationLimit;
}

std::shared_ptr<AppState> fresh_state(const testing::TempDir& dir) {
  Result<std::shared_ptr<AppState>> opened = open_app_state(dir.path() / "config", std::make_shared<SessionPool>());
  if (!opened) throw std::runtime_error(opened.error());
  return std::move(opened).value();
}

// An account whose incoming and outgoing server is the scripted one, in
// plain text.
Account scripted_account(std::uint16_t port, IncomingKind kind, std::string id) {
  Account account;
  account.id = std::move(id);
  account.name = "Alice";
  account.email = "alice@example.test";
  account.incoming.kind = kind;
  account.incoming.host = account.outgoing.host = "127.0.0.1";
  account.incoming.port = account.outgoing.port = port;
  account.incoming.security = account.outgoing.security = Security::none;
  return account;
}

// ---- IMAP ------------------------------------------------------------------

constexpr const char* kWindowFetch = "a3 UID FETCH 1:* (UID FLAGS)\r\n";

Account imap_account(std::uint16_t port, std::string id = "acct_imap") {
  return scripted_account(port, IncomingKind::imap, std::move(id));
}

ScriptedServer& imap_signed_in(ScriptedServer& server) { return peers::imap_signed_in(server, "alice@example.test"); }

Status fetch_window(imap::PooledSession& session) {
  Result<std::vector<imap::FetchData>> fetched = session.session.uid_fetch("1:*", "(UID FLAGS)");
  if (!fetched) return std::move(fetched).take_error();
  return {};
}

Status imap_fetch(AppState& state, std::uint16_t port, const net::StreamOptions& options) {
  return imap::run_pooled(state.pool, state.config_dir, imap_account(port), "pw", fetch_window, options);
}

// ---- POP3 ------------------------------------------------------------------

ScriptedServer& pop3_signed_in(ScriptedServer& server) {
  return server.send("+OK ready\r\n")
      .expect("USER alice@example.test\r\n")
      .send("+OK\r\n")
      .expect("PASS pw\r\n")
      .send("+OK\r\n");
}

Status pop3_fetch(AppState& state, std::uint16_t port, const net::StreamOptions& options) {
  Account account = scripted_account(port, IncomingKind::pop3, "acct_pop3");
  Result<std::vector<Envelope>> fetched = fetch_pop3_inbox(state, account, "pw", 10, true, options);
  if (!fetched) return std::move(fetched).take_error();
  return {};
}

// ---- SMTP ------------------------------------------------------------------

Status smtp_send(AppState&, std::uint16_t port, const net::StreamOptions& options) {
  Account account = scripted_account(port, IncomingKind::imap, "acct_smtp");
  return send_over_smtp(account, "", "Subject: hello\r\n\r\nHello.\r\n", {"bob@example.test"}, options);
}

// ---- The cases -------------------------------------------------------------

struct HostileCase {
  std::string name;
  std::function<void(ScriptedServer&)> script;
  std::function<Status(AppState&, std::uint16_t, const net::StreamOptions&)> operation;
  std::string sentence;
  Misbehaviour misbehaviour;
};

ScriptedServer& pop3_retrieving(ScriptedServer& server) {
  return pop3_signed_in(server)
      .expect("LIST\r\n").send("+OK\r\n1 100\r\n.\r\n")
      .expect("UIDL\r\n").send("+OK\r\n1 aaa\r\n.\r\n")
      .expect("RETR 1\r\n").send("+OK\r\n");
}

std::vector<HostileCase> hostile_cases() {
  const std::string endless_fetch = "* 7 FETCH (UID 7 FLAGS (\\Seen))\r\n";
  const std::string working = "* OK still working\r\n";
  const std::string filler = "X-Filler: still coming\r\n";
  const std::string welcome = "220-welcome, slowly\r\n";
  return {
      // One connection only: a reply too large is not fetched again.
      {"imap_window_without_end",
       [=](ScriptedServer& server) { imap_signed_in(server).expect(kWindowFetch).flood(endless_fetch); },
       imap_fetch, kTooLarge, Misbehaviour::floods},
      {"imap_window_trickled",
       [=](ScriptedServer& server) { imap_signed_in(server).expect(kWindowFetch).trickle(working, kTrickle); },
       imap_fetch, kTooSlow, Misbehaviour::trickles},
      {"imap_window_crawling",
       [=](ScriptedServer& server) { imap_signed_in(server).expect(kWindowFetch).trickle(working, kTrickle); },
       imap_fetch, kCrawling, Misbehaviour::crawls},
      {"pop3_listing_without_end",
       [](ScriptedServer& server) { pop3_signed_in(server).expect("LIST\r\n").send("+OK\r\n").flood("1 1000\r\n"); },
       pop3_fetch, kTooLarge, Misbehaviour::floods},
      {"pop3_message_trickled",
       [=](ScriptedServer& server) { pop3_retrieving(server).trickle(filler, kTrickle); },
       pop3_fetch, "the server stopped responding: " + kTooSlow, Misbehaviour::trickles},
      {"pop3_message_crawling",
       [=](ScriptedServer& server) { pop3_retrieving(server).trickle(filler, kTrickle); },
       pop3_fetch, "the server stopped responding: " + kCrawling, Misbehaviour::crawls},
      {"smtp_hello_without_end",
       [](ScriptedServer& server) {
         server.send("220 ready\r\n").expect("EHLO [127.0.0.1]\r\n").flood("250-PIPELINING\r\n");
       },
       smtp_send, "127.0.0.1 could not send: " + kTooLarge, Misbehaviour::floods},
      {"smtp_greeting_trickled",
       [=](ScriptedServer& server) { server.trickle(welcome, kTrickle); },
       smtp_send, "127.0.0.1 could not send: " + kTooSlow, Misbehaviour::trickles},
      {"smtp_greeting_crawling",
       [=](ScriptedServer& server) { server.trickle(welcome, kTrickle); },
       smtp_send, "127.0.0.1 could not send: " + kCrawling, Misbehaviour::crawls},
  };
}

class HostileServer : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileServer, FailsWithinItsLimitsAndBoundedMemory) {
  const HostileCase& hostile = GetParam();
  testing::TempDir dir;
  std::shared_ptr<AppState> state = fresh_state(dir);
  ScriptedServer server;
  hostile.script(server);
  server.start();

  const std::chrono::milliseconds limit = allowed(hostile.misbehaviour);
  const std::size_t before = testing::resident_memory();
  testing::reset_peak_memory();
  const Clock::time_point start = Clock::now();
  Status result = hostile.operation(*state, server.port(), small_limits(hostile.misbehaviour));
  const Clock::duration took = Clock::now() - start;
  const std::size_t peak = testing::peak_memory();

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), hostile.sentence);
  // The server would go on for 20 seconds; a loaded machine gets some slack.
  EXPECT_LT(took, limit + 4s);
  EXPECT_LT(peak - std::min(peak, before), kMemoryBound) << "peak " << peak << " bytes, before " << before;
  state.reset();  // closes a pooled session, so the server sees the hang-up
  EXPECT_EQ(server.finish(), "");
  // A reply too large is not fetched again, nor is a slow server given a
  // second connection.
  EXPECT_EQ(server.extra_connections(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Protocols, HostileServer, ::testing::ValuesIn(hostile_cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& param) { return param.param.name; });

// While a trickling server holds its account's session, another account's
// operation goes on: it is served while the slow one still runs.
TEST(HostileServerPool, ASlowAccountHoldsUpNoOtherAccount) {
  testing::TempDir dir;
  std::shared_ptr<AppState> state = fresh_state(dir);
  ScriptedServer slow;
  imap_signed_in(slow).expect(kWindowFetch).trickle("* OK still working\r\n", kTrickle);
  ScriptedServer healthy;
  imap_signed_in(healthy).expect("a3 NOOP\r\n").send("a3 OK\r\n");
  slow.start();
  healthy.start();

  // Long enough that the healthy account's work ends first on any machine.
  net::StreamOptions slow_limits = small_limits();
  slow_limits.operation_limit = 8s;
  std::promise<void> holding;
  std::atomic<bool> slow_done = false;
  Status slow_result;
  std::thread first([&] {
    slow_result = imap::run_pooled(state->pool, state->config_dir, imap_account(slow.port()), "pw",
                                   [&](imap::PooledSession& session) {
                                     holding.set_value();
                                     return fetch_window(session);
                                   },
                                   slow_limits);
    slow_done = true;
  });
  holding.get_future().wait();
  Status next = imap::run_pooled(*state, imap_account(healthy.port(), "acct_other"), "pw",
                                 [](imap::PooledSession& session) { return imap::imap_noop(session); });
  const bool served_first = !slow_done;
  first.join();

  EXPECT_TRUE(next.ok()) << next.error();
  EXPECT_TRUE(served_first) << "the healthy account waited for the slow one";
  EXPECT_EQ(slow_result.error(), "the operation ran past its time limit of 8 seconds");
  state.reset();
  EXPECT_EQ(slow.finish(), "");
  EXPECT_EQ(healthy.finish(), "");
}

// ---- The accounts' patience ----------------------------------------------------

// Short, so that the cases end in seconds.
constexpr std::chrono::milliseconds kPatience = 2s;

std::shared_ptr<AppState> patient_state(const testing::TempDir& dir) {
  Result<std::shared_ptr<AppState>> opened =
      open_app_state(dir.path() / "config", std::make_shared<SessionPool>(kPatience));
  if (!opened) throw std::runtime_error(opened.error());
  return std::move(opened).value();
}

Status pooled_noop(AppState& state, std::uint16_t port, const net::StreamOptions& options = {}) {
  return imap::run_pooled(state.pool, state.config_dir, imap_account(port), "pw",
                          [](imap::PooledSession& session) { return imap::imap_noop(session); }, options);
}

// A server that sends a byte every half second is never silent long enough
// for a time-out, yet it is not answering: a call waiting for the account is
// told the account is busy once the patience has passed since the server
// last got on with its answer, not when the dripping work ends.
TEST(Patience, ACallWaitingOnADrippingServerIsAnsweredWithinThePatience) {
  testing::TempDir dir;
  std::shared_ptr<AppState> state = patient_state(dir);
  ScriptedServer server;
  imap_signed_in(server).expect(kWindowFetch).trickle("* OK still working\r\n", 500ms);
  server.start();
  net::StreamOptions limits;
  limits.operation_limit = 30s;

  std::promise<void> holding;
  Status dripped;
  std::thread first([&] {
    dripped = imap::run_pooled(state->pool, state->config_dir, imap_account(server.port()), "pw",
                               [&](imap::PooledSession& session) {
                                 holding.set_value();
                                 return fetch_window(session);
                               },
                               limits);
  });
  holding.get_future().wait();
  const Clock::time_point asked = Clock::now();
  Status waited = pooled_noop(*state, server.port(), limits);
  const Clock::duration took = Clock::now() - asked;
  imap::forget_session(state->pool, "acct_imap");  // ends the dripping work
  first.join();

  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error(), "Alice is still busy with an earlier request that its server has not answered");
  EXPECT_LT(took, kPatience + 2s);
  EXPECT_FALSE(dripped.ok());
  state.reset();
  EXPECT_EQ(server.finish(), "");
}

// The pooled connection goes quiet without a word, and the server cannot be
// reached for a while: the connection made in its place is never greeted.
// That connection is given up within the patience, so once the server is
// back the account answers again within the patience, not after the read
// time-out of a minute.
TEST(Patience, AfterASilentDropTheAccountIsFreeWithinThePatienceOnceTheServerIsBack) {
  testing::TempDir dir;
  std::shared_ptr<AppState> state = patient_state(dir);
  ScriptedServer server;
  imap_signed_in(server).expect("a3 NOOP\r\n").send("a3 OK\r\n").expect("a4 NOOP\r\n").hold();
  server.next_connection().hold();
  imap_signed_in(server.next_connection()).expect("a3 NOOP\r\n").send("a3 OK\r\n");
  server.start();
  ASSERT_TRUE(pooled_noop(*state, server.port()).ok());

  std::future<Status> dropped = std::async(std::launch::async, [&] { return pooled_noop(*state, server.port()); });
  for (int waited = 0; server.accepted() < 2 && waited < 2000; ++waited) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.accepted(), 2u) << "no connection was made in place of the silent one";
  const Clock::time_point back = Clock::now();  // the next connection is served

  std::this_thread::sleep_until(back + kPatience + 1s);
  const Clock::time_point asked = Clock::now();
  Status again = pooled_noop(*state, server.port());
  EXPECT_TRUE(again.ok()) << again.error();
  EXPECT_LT(Clock::now() - asked, 2s);
  Status given_up = dropped.get();
  ASSERT_FALSE(given_up.ok());
  EXPECT_EQ(given_up.error(), "127.0.0.1:" + std::to_string(server.port()) +
                                  " stopped responding \xE2\x80\x94 no connection within 2 seconds");
  state.reset();
  EXPECT_EQ(server.finish(), "");
  EXPECT_EQ(server.extra_connections(), 0u);
}

// ---- One deadline per command ------------------------------------------------

class CommandDeadline : public ::testing::Test {
 protected:
  // An account of the unified inbox on the scripted server, its password
  // saved, in a state whose connections meet the small limits.
  void open(const ScriptedServer& server) {
    Account account = imap_account(server.port(), "");
    account.id.clear();
    auto saved = upsert_account(home_.config_dir(), account, PasswordSecrets{"pw", ""});
    ASSERT_TRUE(saved.ok()) << saved.error();
    account_ = *saved;
    auto opened = open_app_state(home_.config_dir(), std::make_shared<SessionPool>(), small_limits());
    ASSERT_TRUE(opened.ok()) << opened.error();
    state_ = std::move(opened).value();
  }

  testing::IsolatedHome home_;
  Account account_;
  std::shared_ptr<AppState> state_;
};

// The Inbox lookup runs out of time: that is the command's failure, said as
// a time-out, once. The old way read "INBOX" instead and started again with
// a clock of its own, doubling the wait.
TEST_F(CommandDeadline, ARoleLookupOutOfTimeFailsTheCommandOnce) {
  ScriptedServer server;
  imap_signed_in(server).expect("a3 LIST \"\" \"*\"\r\n").trickle("* LIST () \"/\" INBOX\r\n", kTrickle);
  server.start();
  open(server);
  AppState command = for_command(*state_);
  const Clock::time_point started = Clock::now();
  Result<MergedRows> rows = unified_inbox(command, 50, true);
  const Clock::duration took = Clock::now() - started;

  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error(), "Alice: could not list folders: " + kTooSlow);
  EXPECT_LT(took, kOperationLimit + 4s);
  state_.reset();
  EXPECT_EQ(server.finish(), "");
  EXPECT_EQ(server.received().find("SELECT"), std::string::npos) << "no folder was read in the lookup's place";
  EXPECT_EQ(server.extra_connections(), 0u);
}

// Each later step of a command shares its deadline rather than starting a
// clock of its own: once it has passed, they fail at once without reaching
// for the server, and say so rather than that it could not be reached.
TEST_F(CommandDeadline, StepsAfterTheDeadlineFailWithoutAConnection) {
  ScriptedServer server;  // listening, never serving: nothing may connect
  open(server);
  AppState command = for_command(*state_);
  command.connections.deadline = Clock::now();
  EXPECT_EQ(sync_folder(command, account_, "INBOX", 10).error(), kTooSlow);
  EXPECT_EQ(imap::load_folders(command, account_, [] { return Result<std::string>(std::string("pw")); }).error(),
            kTooSlow);
  Account pop3 = account_;
  pop3.incoming.kind = IncomingKind::pop3;
  EXPECT_EQ(sync_folder(command, pop3, "INBOX", 10).error(), kTooSlow) << "POP3 too";
  state_.reset();
  EXPECT_EQ(server.finish(), "");
  EXPECT_EQ(server.extra_connections(), 0u);
}

}  // namespace
}  // namespace tovra
