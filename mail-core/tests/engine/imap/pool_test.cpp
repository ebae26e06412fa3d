// The session pool: reuse, the liveness check, one reconnect and one retry
// (only of work that changed nothing, and only when the session was lost),
// the log line of new connections, forgetting and an unusable pool.

#include "engine/imap/pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/imap/dovecot_account.hpp"
#include "peers/process.hpp"
#include "peers/scripted_server.hpp"
#include "support/temp_dir.hpp"

namespace tovra::imap {
namespace {

using testing::dovecot;
using testing::dovecot_account;

// The greeting lists no capabilities, and the scripts built on it still expect LOGIN as a1 right
// behind it: a plain connection signs in without asking for capabilities first.
constexpr const char* kBareGreeting = "* OK Scripted ready.\r\n";

// The log's lines without their time stamps.
std::vector<std::string> log_lines(const tovra::testing::TempDir& config) {
  // An empty list means that no log file was written. The test of a failed first connection relies
  // on that, so a missing file must not count as an error here.
  std::vector<std::string> lines;
  std::error_code missing;
  if (!std::filesystem::exists(config / "tovra-email.log", missing)) return lines;
  std::istringstream in(tovra::testing::read_file(config / "tovra-email.log"));
  // The stamp and its separator take the first 20 characters. A line shorter than that makes
  // substr throw std::out_of_range, which fails the test instead of hiding a malformed log line.
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(20));
  return lines;
}

// Greeting, LOGIN as alice with "pw", and the delimiter probe.
peers::ScriptedServer& signed_in(peers::ScriptedServer& server) {
  // Sign-in spends the tags a1 and a2, so the first command of an operation on a new connection is
  // a3. The LIST is answered with a bare OK, so sign-in has to accept a reply that names no
  // delimiter. The same server comes back, so a caller can chain the rest of its script.
  return server.send(kBareGreeting)
      .expect("a1 LOGIN \"alice@example.test\" \"pw\"\r\n")
      .send("a1 OK\r\n")
      .expect("a2 LIST \"\" \"%\"\r\n")
      .send("a2 OK\r\n");
}

// The folder is recorded by the work itself, and only after SELECT succeeded, so a refused SELECT
// leaves the earlier value of selected in place. The next operation on the same session can read
// it there.
Status select_inbox(PooledSession& session) {
  Result<SelectData> selected = session.session.select("INBOX");
  if (!selected) return std::move(selected).take_error();
  session.selected = "INBOX";
  return {};
}

TEST(SessionPoolWithDovecot, ReusesTheSessionAndLogsOnlyNewConnections) {
  peers::Dovecot& server = dovecot();
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Account account = dovecot_account(Security::starttls, server.imap_port());
  ASSERT_TRUE(run_pooled(pool, config.path(), account, "alicepw", select_inbox).ok());
  // Filled from inside the work, since a Status carries no value out. It tells a reused session
  // (INBOX) from a new one (empty).
  std::optional<std::string> seen;
  Status second = run_pooled(pool, config.path(), account, "alicepw", [&](PooledSession& session) -> Status {
    seen = session.selected;
    return {};
  });
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(seen, "INBOX");  // the same session, still on the folder the first operation chose
  // One log line holds the account's name, then host and port. The exact comparison below also
  // proves that the second operation wrote nothing.
  std::string connected = "Connected: Alice (localhost:" + std::to_string(server.imap_port()) + ")";
  EXPECT_EQ(log_lines(config), std::vector<std::string>{connected});

  // The server drops the session: the next operation notices, connects anew
  // and succeeds without reporting anything.
  server.kick("alice@example.test");
  // The kick takes effect on the server's side. Without this wait the next operation could start
  // while the connection still looks alive, and the test would no longer show that the liveness
  // check notices the loss.
  peers::wait_until_server_hangs_up(server.imap_port());
  Status after_kick = run_pooled(pool, config.path(), account, "alicepw", [&](PooledSession& session) -> Status {
    seen = session.selected;
    return session.session.noop();
  });
  ASSERT_TRUE(after_kick.ok()) << after_kick.error();
  // A new connection starts with no folder selected. Had the old INBOX been carried over, later
  // work could skip a SELECT that the new session needs.
  EXPECT_EQ(seen, std::nullopt);
  EXPECT_EQ(log_lines(config), (std::vector<std::string>{connected, connected}));
  forget_session(pool, account.id);
  EXPECT_FALSE(testing::holds(pool, account.id));
}

TEST(SessionPoolWithDovecot, RestartedServerIsConnectedToAgain) {
  peers::Dovecot& server = dovecot();
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Account account = dovecot_account(Security::tls, server.imap_port());
  ASSERT_TRUE(run_pooled(pool, config.path(), account, "alicepw", select_inbox).ok());
  // The restart ends the connection without a kick or a wait. The work that follows only selects a
  // folder, so it may be run again even if the loss shows up only during its SELECT.
  server.restart();
  Status after = run_pooled(pool, config.path(), account, "alicepw", select_inbox);
  ASSERT_TRUE(after.ok()) << after.error();
  // One line for the first connection and one for the connection after the restart.
  EXPECT_EQ(log_lines(config).size(), 2u);
  forget_session(pool, account.id);
}

TEST(SessionPoolWithDovecot, ACommandTheServerRefusedIsNotRunAgain) {
  peers::Dovecot& server = dovecot();
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Account account = dovecot_account(Security::none, server.imap_port());
  // The counter also goes into the folder name: the first run asks for Nope1, a repeated run would
  // ask for Nope2. The error text therefore tells which run it came from.
  int runs = 0;
  Status result = run_pooled(pool, config.path(), account, "alicepw", [&](PooledSession& session) -> Status {
    ++runs;
    Result<SelectData> selected = session.session.select("Nope" + std::to_string(runs));
    if (!selected) return fail("could not open Nope: " + selected.error());
    return {};
  });
  EXPECT_EQ(runs, 1);
  // Searching backwards from position 0 makes this a test of the beginning alone, so whatever
  // Dovecot adds after the folder name does not matter.
  EXPECT_EQ(result.error().rfind("could not open Nope: Mailbox doesn't exist: Nope1", 0), 0u) << result.error();
  // A refusal is an answer from a live session, so it causes no second connection either.
  EXPECT_EQ(log_lines(config).size(), 1u);
  forget_session(pool, account.id);
}

// The server ends the session under an operation (Dovecot does so when the
// selected folder is deleted by another client): work that only read is run
// once more on a new connection; work that sent a change is not, since the
// server may have made it.
TEST(SessionPoolScripted, ASessionEndedUnderTheWorkIsOpenedAgainOnlyForWorkThatChangedNothing) {
  constexpr const char* kEnded = "* BYE Selected mailbox was deleted, have to disconnect.\r\n";
  // One row holds the work to run, the exact line it must put on the wire, and whether the pool
  // may run it a second time. The first field labels failures in the trace.
  struct Case {
    const char* what;
    std::function<Status(PooledSession&)> step;
    std::string sent;
    bool runs_again;
  };
  // All rows expect a3. That is the tag right after sign-in, so a session just opened gets no
  // liveness NOOP before its first work.
  const std::vector<Case> cases = {
      {"a search", [](PooledSession& s) { return s.session.uid_search("ALL").ok() ? Status{} : fail("search failed"); },
       "a3 UID SEARCH ALL\r\n", true},
      {"flags", [](PooledSession& s) { return s.session.uid_store("5", "+FLAGS.SILENT", {"\\Deleted"}); },
       "a3 UID STORE 5 +FLAGS.SILENT (\\Deleted)\r\n", false},
      {"a move", [](PooledSession& s) { return s.session.uid_move("5", "Trash"); }, "a3 UID MOVE 5 \"Trash\"\r\n",
       false},
      {"an expunge", [](PooledSession& s) { return s.session.uid_expunge("5"); }, "a3 UID EXPUNGE 5\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peers::ScriptedServer server;
    signed_in(server).expect(c.sent).send(kEnded).close();
    // Tags start again at a1 on a new connection, so the repeated search is a3 once more and
    // c.sent fits both connections. The rows that must not run again get no second connection in
    // their script, so opening one would be noticed below.
    if (c.runs_again) signed_in(server.next_connection()).expect(c.sent).send("* SEARCH 5\r\na3 OK\r\n");
    server.start();
    tovra::testing::TempDir config;
    Guarded<SessionPool> pool = testing::new_pool();
    Account account = dovecot_account(Security::none, server.port());
    // Dovecot's account names localhost as its host. The scripted server is addressed by number
    // instead, and that number is also what error messages quote.
    account.incoming.host = "127.0.0.1";
    int runs = 0;
    Status result = run_pooled(pool, config.path(), account, "pw", [&](PooledSession& session) {
      ++runs;
      return c.step(session);
    });
    // Two runs for the search, one for each row that sent a change.
    EXPECT_EQ(runs, c.runs_again ? 2 : 1);
    if (c.runs_again) {
      EXPECT_TRUE(result.ok()) << result.error();
    } else {
      // The loss itself is reported, with the text of the BYE. No note about reconnecting follows,
      // since none was tried.
      EXPECT_EQ(result.error(), "the server ended the session: Selected mailbox was deleted, have to disconnect.");
    }
    // The slot has a lock of its own, and both the lookup and the lock can come back empty, so
    // each is tested before use. Where the failed work already emptied the slot, the reset changes
    // nothing.
    if (auto slot = session_slot(pool, account.id)) {
      if (auto held = (*slot)->lock()) (*held)->reset();  // no LOGOUT: the script has ended
    }
    EXPECT_EQ(server.finish(), "");
    // This separates a change that was given up from one that was tried again: even a connection
    // without a command would count here.
    EXPECT_EQ(server.extra_connections(), 0u);
  }
}

TEST(SessionPoolWithDovecot, ValuesComeBackFromTheLastRun) {
  peers::Dovecot& server = dovecot();
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Account account = dovecot_account(Security::none, server.imap_port());
  int runs = 0;
  Result<int> value = run_pooled_for(pool, config.path(), account, "alicepw", [&](PooledSession& session) -> Result<int> {
    // Only the first run is cut off. A kick in both runs would use up the single retry, and the
    // operation would end with an error.
    if (++runs == 1) {
      // The administrator drops the session under the first run.
      server.kick("alice@example.test");
      peers::wait_until_server_hangs_up(server.imap_port());
      // The NOOP is what makes the session notice its loss. It changes nothing, so the pool may
      // run the work again, and the error returned here does not reach the caller.
      if (Status noop = session.session.noop(); !noop) return std::move(noop).take_error();
    }
    return 42;
  });
  EXPECT_EQ(runs, 2);
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*value, 42);
  forget_session(pool, account.id);
}

TEST(SessionPoolScripted, RefusedReconnectIsAddedToTheOperationError) {
  peers::ScriptedServer server;
  // The first connection signs in and is lost under the operation's own NOOP. The second gets as
  // far as LOGIN and is refused there, so the work has no session for its second run.
  server.send(kBareGreeting)
      .expect("a1 LOGIN \"alice@example.test\" \"pw\"\r\n")
      .send("a1 OK\r\n")
      .expect("a2 LIST \"\" \"%\"\r\n")
      .send("* LIST () \"/\" INBOX\r\na2 OK\r\n")
      .expect("a3 NOOP\r\n")
      .send("* BYE Server busy\r\n")
      .close()
      .next_connection()
      .send(kBareGreeting)
      .expect("a1 LOGIN \"alice@example.test\" \"pw\"\r\n")
      .send("a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
  server.start();
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Account account = dovecot_account(Security::none, server.port());
  account.incoming.host = "127.0.0.1";
  Status result = run_pooled(pool, config.path(), account, "pw", [](PooledSession& session) { return imap_noop(session); });
  // The error of the operation comes first and the failed reconnect follows in parentheses. The
  // caller thus learns both what broke the work and why the retry was not possible.
  EXPECT_EQ(result.error(),
            "the server ended the session: Server busy (reconnecting also failed: 127.0.0.1 rejected the username or password for "
            "alice@example.test. If this account has two-factor authentication, it needs an app password rather "
            "than your normal one.)");
  // Neither the lost session nor the refused one stays in the pool, so the next operation has to
  // connect from the start.
  EXPECT_FALSE(testing::holds(pool, account.id));
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionPoolScripted, SilentServerFailsItsOperationAndReleasesThePool) {
  // The server signs in, then never answers again. The operation must end on
  // the read time-out instead of holding the account, and a server that has
  // gone silent is not given a second connection to be silent on.
  peers::ScriptedServer server;
  // The hold keeps the connection open after SELECT has arrived. The client sees neither a reply
  // nor an end of the stream, so the time-out is the only thing that can end its wait.
  server.send(kBareGreeting)
      .expect("a1 LOGIN \"alice@example.test\" \"pw\"\r\n")
      .send("a1 OK\r\n")
      .expect("a2 LIST \"\" \"%\"\r\n")
      .send("a2 OK\r\n")
      .expect("a3 SELECT \"INBOX\"\r\n")
      .hold();
  server.start();
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Account account = dovecot_account(Security::none, server.port());
  account.incoming.host = "127.0.0.1";
  net::StreamOptions quick;
  // Short enough to keep the test quick. The limit applies to the sign-in too, which the script
  // answers at once.
  quick.read_timeout = std::chrono::milliseconds(300);
  Status silent = run_pooled(pool, config.path(), account, "pw", select_inbox, quick);
  ASSERT_FALSE(silent.ok());
  // SELECT only reads and could be repeated, but a time-out does not count as a lost session, so
  // there is no retry and no note about reconnecting.
  EXPECT_EQ(silent.error(), "timed out waiting for the server");
  EXPECT_FALSE(testing::holds(pool, account.id));

  Account other = dovecot_account(Security::none, server.port());
  other.id = "acct_other";
  // A blank host fails before any connection is made. The call therefore tests whether the pool
  // can be entered again, without adding a connection to the count checked below.
  other.incoming.host = " ";
  EXPECT_EQ(run_pooled(pool, config.path(), other, "pw", [](PooledSession&) { return Status{}; }).error(),
            "this account has no incoming mail server set")
      << "the pool is free for the next operation";
  EXPECT_EQ(server.finish(), "");
  EXPECT_EQ(server.extra_connections(), 0u);
}

TEST(SessionPoolScripted, OneAccountsOperationsStillRunOneAtATime) {
  // Its one session serves one conversation at a time: a second operation
  // waits for the first to end, however long the first takes.
  peers::ScriptedServer server;
  // The second operation's work sends nothing, so a4 comes from the pool and a5 from
  // forget_session. A check sent while the first still held the session would also have to share
  // its connection.
  signed_in(server)
      .expect("a3 NOOP\r\n")
      .send("a3 OK\r\n")
      .expect("a4 NOOP\r\n")  // the second operation's liveness check, after the first
      .send("a4 OK\r\n")
      .expect("a5 LOGOUT\r\n")
      .send("* BYE\r\na5 OK\r\n");
  server.start();
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Account account = dovecot_account(Security::none, server.port());
  account.incoming.host = "127.0.0.1";

  // The first thread sets started once it is inside its work, and this thread sets release to let
  // it finish. The order of events thus does not depend on how the threads are scheduled.
  std::promise<void> started, release;
  std::atomic<bool> first_running = false, overlapped = false;
  std::thread first([&] {
    Status ran = run_pooled(pool, config.path(), account, "pw", [&](PooledSession& session) {
      first_running = true;
      Status noop = imap_noop(session);
      started.set_value();
      // The wait is bounded, so a test that goes wrong ends after ten seconds instead of hanging
      // in join.
      release.get_future().wait_for(std::chrono::seconds(10));
      // Cleared before the work returns, while the account is still held. Clearing it afterwards
      // could let the second operation see a stale true and report an overlap that did not happen.
      first_running = false;
      return noop;
    });
    EXPECT_TRUE(ran.ok()) << ran.error();
  });
  // Starts the second thread only when the first is known to hold the account. Otherwise the
  // second might go first, and there would be nothing to wait for.
  started.get_future().wait();
  std::thread second([&] {
    Status ran = run_pooled(pool, config.path(), account, "pw", [&](PooledSession&) {
      // Takes the flag at the moment the second work runs: true would mean that both were inside
      // their work together.
      overlapped = first_running.load();
      return Status{};
    });
    EXPECT_TRUE(ran.ok()) << ran.error();
  });
  // Time for the second to reach the account's lock, were it free.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  release.set_value();
  first.join();
  second.join();
  // Read after both joins, when the second work has surely had its chance to set it.
  EXPECT_FALSE(overlapped);
  forget_session(pool, account.id);
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionPoolScripted, EachOperationHasATimeLimitOfItsOwn) {
  // A pooled session outlives many operations: time it spends idle in the
  // pool, longer than the limit here, counts against none of them, nor
  // against the LOGOUT that forgetting it sends.
  peers::ScriptedServer server;
  // The first operation sends a3. The second sends a4 as the liveness check and a5 as its work,
  // and forgetting sends a6. Each of the last two groups comes after a pause.
  signed_in(server)
      .expect("a3 NOOP\r\n")
      .send("a3 OK\r\n")
      .expect("a4 NOOP\r\n")
      .send("a4 OK\r\n")
      .expect("a5 NOOP\r\n")
      .send("a5 OK\r\n")
      .expect("a6 LOGOUT\r\n")
      .send("* BYE Logging out\r\na6 OK\r\n");
  server.start();
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Account account = dovecot_account(Security::none, server.port());
  account.incoming.host = "127.0.0.1";
  net::StreamOptions limited;
  // Both pauses last 500 ms against this limit of 300 ms. A limit counted from the connection, or
  // from the previous operation, would have run out before a4 and again before a6.
  limited.operation_limit = std::chrono::milliseconds(300);
  auto noop = [](PooledSession& session) { return imap_noop(session); };
  ASSERT_TRUE(run_pooled(pool, config.path(), account, "pw", noop, limited).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Status second = run_pooled(pool, config.path(), account, "pw", noop, limited);
  EXPECT_TRUE(second.ok()) << second.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  forget_session(pool, account.id);
  EXPECT_EQ(server.finish(), "");
  EXPECT_EQ(log_lines(config).size(), 1u) << "the session was kept, not replaced";
}

TEST(SessionPoolScripted, ForgettingLogsTheSessionOut) {
  peers::ScriptedServer server;
  server.send(kBareGreeting)
      .expect("a1 LOGIN \"alice@example.test\" \"pw\"\r\n")
      .send("a1 OK\r\n")
      .expect("a2 LIST \"\" \"%\"\r\n")
      .send("a2 OK\r\n")
      .expect("a3 LOGOUT\r\n")
      .send("* BYE Logging out\r\na3 OK Logout completed.\r\n");
  server.start();
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Account account = dovecot_account(Security::none, server.port());
  account.incoming.host = "127.0.0.1";
  // The work sends nothing, so the session is opened and pooled with a3 still unused, and the
  // LOGOUT can take that tag.
  ASSERT_TRUE(run_pooled(pool, config.path(), account, "pw", [](PooledSession&) { return Status{}; }).ok());
  // Forgetting an id that has no session must leave the other accounts' sessions alone. A LOGOUT
  // sent here by mistake would also empty the slot checked next.
  forget_session(pool, "acct_someone_else");
  EXPECT_TRUE(testing::holds(pool, account.id));
  forget_session(pool, account.id);
  EXPECT_FALSE(testing::holds(pool, account.id));
  EXPECT_EQ(server.finish(), "");
}

TEST(SessionPoolScripted, SessionTheServerSaidGoodbyeOnIsDroppedWithoutANoop) {
  // imap4d's autologout: the goodbye comes while the session waits in the
  // pool, and the connection stays open. A NOOP sent on it would wait for a
  // reply that never comes; the next operation connects anew at once.
  peers::ScriptedServer server;
  // The BYE travels in the same send as the reply to a3, so it follows the answer the first
  // operation was waiting for. The hold then keeps the connection open, and no end of stream gives
  // the loss away.
  signed_in(server)
      .expect("a3 NOOP\r\n")
      .send("a3 OK\r\n* BYE Autologout; idle for too long\r\n")
      .hold()
      .next_connection();
  signed_in(server).expect("a3 NOOP\r\n").send("a3 OK\r\n");
  server.start();
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Account account = dovecot_account(Security::none, server.port());
  account.incoming.host = "127.0.0.1";
  net::StreamOptions patient;
  // Long on purpose: a NOOP on the dead session would use up the whole 30 seconds, which the
  // elapsed time below sets apart from an immediate reconnect.
  patient.read_timeout = std::chrono::seconds(30);
  auto noop = [](PooledSession& session) { return imap_noop(session); };
  ASSERT_TRUE(run_pooled(pool, config.path(), account, "pw", noop, patient).ok());
  const auto started = std::chrono::steady_clock::now();
  Status second = run_pooled(pool, config.path(), account, "pw", noop, patient);
  EXPECT_TRUE(second.ok()) << second.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, patient.read_timeout) << "it waited on the closed session";
  if (auto slot = session_slot(pool, account.id)) {
    if (auto held = (*slot)->lock()) (*held)->reset();  // no LOGOUT: the script has ended
  }
  EXPECT_EQ(server.finish(), "");
  // The second connection gets no further than a3, so a4 could only be a liveness check written to
  // the session that had said goodbye.
  EXPECT_EQ(server.received().find("a4 NOOP"), std::string::npos) << server.received();
  EXPECT_EQ(log_lines(config).size(), 2u);
}

TEST(SessionPool, FailedFirstConnectionIsReportedUnchangedAndNotLogged) {
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Account account = dovecot_account(Security::tls, 993);
  // With a blank host the attempt fails before port 993 matters, so the test needs no server.
  account.incoming.host = " ";
  int runs = 0;
  Status result = run_pooled(pool, config.path(), account, "pw", [&](PooledSession&) {
    ++runs;
    return Status{};
  });
  // The plain error, without the note that a failed reconnect adds: there was no earlier session
  // and no earlier error to add it to.
  EXPECT_EQ(result.error(), "this account has no incoming mail server set");
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(log_lines(config).empty());
}

TEST(SessionPoolWithDovecot, AnOperationThatThrowsLeavesThePoolUnavailable) {
  peers::Dovecot& server = dovecot();
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Account account = dovecot_account(Security::none, server.imap_port());
  // The exception passes through the pool to the caller unchanged. It is neither turned into a
  // Status nor taken as a reason for a retry.
  EXPECT_THROW((void)run_pooled(pool, config.path(), account, "alicepw",
                              [](PooledSession&) -> Status { throw std::runtime_error("bug"); }),
               std::runtime_error);
  // This work would succeed, yet it is turned away: after an exception the state of the session is
  // unknown, so the pool gives an error instead of handing it out.
  EXPECT_EQ(run_pooled(pool, config.path(), account, "alicepw", [](PooledSession&) { return Status{}; }).error(),
            "connection pool is unavailable");
  forget_session(pool, account.id);  // does nothing, and does not fail
}

}  // namespace
}  // namespace tovra::imap
