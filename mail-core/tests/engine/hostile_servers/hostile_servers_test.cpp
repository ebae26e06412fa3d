// Servers that misbehave on purpose: one whose reply never ends, one that
// sends a byte now and then and never finishes. Over IMAP, POP3 and SMTP the
// operation must fail with a sentence within its limits, its memory must stay
// bounded by the reply limit, and the session pool must be free for the next
// operation.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "engine/imap/pool.hpp"
#include "engine/pop3/fetch.hpp"
#include "engine/smtp/transport.hpp"
#include "engine/state/app_state.hpp"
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

net::StreamOptions small_limits(std::chrono::milliseconds operation_limit = kOperationLimit) {
  net::StreamOptions options;
  options.max_reply = kReplyLimit;
  options.operation_limit = operation_limit;
  return options;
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

ScriptedServer& imap_signed_in(ScriptedServer& server) {
  return server.send("* OK Scripted ready.\r\n")
      .expect("a1 LOGIN \"alice@example.test\" \"pw\"\r\n")
      .send("a1 OK\r\n")
      .expect("a2 LIST \"\" \"%\"\r\n")
      .send("a2 OK\r\n");
}

Status fetch_window(imap::PooledSession& session) {
  Result<std::vector<imap::FetchData>> fetched = session.session.uid_fetch("1:*", "(UID FLAGS)");
  if (!fetched) return std::move(fetched).take_error();
  return {};
}

Status imap_fetch(AppState& state, std::uint16_t port, const net::StreamOptions& options) {
  return imap::run_pooled(state, imap_account(port), "pw", fetch_window, options);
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
  bool floods = false;  // else it trickles
};

std::vector<HostileCase> hostile_cases() {
  const std::string endless_fetch = "* 7 FETCH (UID 7 FLAGS (\\Seen))\r\n";
  return {
      // The pool reconnects and runs the operation once more; the second
      // reply has no end either.
      {"imap_window_without_end",
       [=](ScriptedServer& server) {
         imap_signed_in(server).expect(kWindowFetch).flood(endless_fetch).next_connection();
         imap_signed_in(server).expect(kWindowFetch).flood(endless_fetch);
       },
       imap_fetch, kTooLarge, true},
      {"imap_window_trickled",
       [](ScriptedServer& server) {
         imap_signed_in(server).expect(kWindowFetch).trickle("* OK still working\r\n", kTrickle);
       },
       imap_fetch, kTooSlow},
      {"pop3_listing_without_end",
       [](ScriptedServer& server) { pop3_signed_in(server).expect("LIST\r\n").send("+OK\r\n").flood("1 1000\r\n"); },
       pop3_fetch, kTooLarge, true},
      {"pop3_message_trickled",
       [](ScriptedServer& server) {
         pop3_signed_in(server)
             .expect("LIST\r\n").send("+OK\r\n1 100\r\n.\r\n")
             .expect("UIDL\r\n").send("+OK\r\n1 aaa\r\n.\r\n")
             .expect("RETR 1\r\n").send("+OK\r\n")
             .trickle("X-Filler: still coming\r\n", kTrickle);
       },
       pop3_fetch, "the server stopped responding: " + kTooSlow},
      {"smtp_hello_without_end",
       [](ScriptedServer& server) {
         server.send("220 ready\r\n").expect("EHLO [127.0.0.1]\r\n").flood("250-PIPELINING\r\n");
       },
       smtp_send, "127.0.0.1 could not send: " + kTooLarge, true},
      {"smtp_greeting_trickled",
       [](ScriptedServer& server) { server.trickle("220-welcome, slowly\r\n", kTrickle); },
       smtp_send, "127.0.0.1 could not send: " + kTooSlow},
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

  const std::chrono::milliseconds limit = hostile.floods ? kFloodOperationLimit : kOperationLimit;
  const std::size_t before = testing::resident_memory();
  testing::reset_peak_memory();
  const Clock::time_point start = Clock::now();
  Status result = hostile.operation(*state, server.port(), small_limits(limit));
  const Clock::duration took = Clock::now() - start;
  const std::size_t peak = testing::peak_memory();

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), hostile.sentence);
  // The server would go on for 20 seconds; a loaded machine gets some slack.
  EXPECT_LT(took, limit + 4s);
  EXPECT_LT(peak - std::min(peak, before), kMemoryBound) << "peak " << peak << " bytes, before " << before;
  state.reset();  // closes a pooled session, so the server sees the hang-up
  EXPECT_EQ(server.finish(), "");
}

INSTANTIATE_TEST_SUITE_P(Protocols, HostileServer, ::testing::ValuesIn(hostile_cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& param) { return param.param.name; });

// While a trickling server holds the pool, another account's operation
// waits; the limit ends the slow operation and the waiting one is served.
TEST(HostileServerPool, TrickledOperationFreesThePoolForTheNextAccount) {
  testing::TempDir dir;
  std::shared_ptr<AppState> state = fresh_state(dir);
  ScriptedServer slow;
  imap_signed_in(slow).expect(kWindowFetch).trickle("* OK still working\r\n", kTrickle);
  ScriptedServer healthy;
  imap_signed_in(healthy).expect("a3 NOOP\r\n").send("a3 OK\r\n");
  slow.start();
  healthy.start();

  std::promise<void> holding;
  Status slow_result;
  std::thread first([&] {
    slow_result = imap::run_pooled(*state, imap_account(slow.port()), "pw", [&](imap::PooledSession& session) {
      holding.set_value();
      return fetch_window(session);
    }, small_limits());
  });
  holding.get_future().wait();
  const Clock::time_point asked = Clock::now();
  Status next = imap::run_pooled(*state, imap_account(healthy.port(), "acct_other"), "pw",
                                 [](imap::PooledSession& session) { return imap::imap_noop(session); });
  const Clock::duration waited = Clock::now() - asked;
  first.join();

  EXPECT_EQ(slow_result.error(), kTooSlow);
  EXPECT_TRUE(next.ok()) << next.error();
  EXPECT_LT(waited, kOperationLimit + 4s) << "served when the slow operation's limit passed";
  state.reset();
  EXPECT_EQ(slow.finish(), "");
  EXPECT_EQ(healthy.finish(), "");
}

}  // namespace
}  // namespace tovra
