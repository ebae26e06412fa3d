// The POP3 fetch against a real Dovecot (leave on server or not, the window,
// real unique ids) and against scripted servers for what Dovecot will not do
// (no UIDL, bare -ERR, a message cut short, silence) and for the cache
// failing under it.

#include "engine/pop3/fetch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>

#include "engine/cache/bodies.hpp"
#include "engine/cache/envelopes.hpp"
#include "engine/pop3/reply.hpp"
#include "engine/pop3/session.hpp"
#include "engine/pop3/summary.hpp"
#include "peers/dovecot.hpp"
#include "peers/scripted_server.hpp"
#include "peers/slow_proxy.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using peers::Dovecot;
using peers::ScriptedServer;

std::string message(const std::string& subject) {
  return "From: Sender <sender@example.test>\r\nTo: alice@example.test\r\nSubject: " + subject +
         "\r\nMessage-ID: <" + subject + "@example.test>\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n\r\nBody of " +
         subject + "\r\n.starts with a dot\r\n";
}

std::vector<std::string> subjects(const std::vector<Envelope>& envelopes) {
  std::vector<std::string> out;
  for (const Envelope& envelope : envelopes) out.push_back(envelope.subject);
  return out;
}

std::vector<std::uint32_t> uids(const std::vector<Envelope>& envelopes) {
  std::vector<std::uint32_t> out;
  for (const Envelope& envelope : envelopes) out.push_back(envelope.uid);
  return out;
}

class CacheFixture {
 public:
  CacheFixture() {
    Result<std::shared_ptr<AppState>> opened = open_app_state(dir_.path() / "config", nullptr);
    if (!opened) throw std::runtime_error(opened.error());
    state_ = std::move(opened).value();
  }
  AppState& state() { return *state_; }
  CacheConnection& conn() { return **state_->cache.lock(); }

  // uidl -> uid rows of one account.
  std::map<std::string, std::int64_t> seen_rows(const std::string& account_id) {
    std::map<std::string, std::int64_t> rows;
    auto s = conn().prepare("SELECT uidl, uid FROM pop_seen WHERE account_id=?1");
    s->bind(1, account_id);
    while (*s->step()) rows[s->column_text(0)] = s->column_int64(1);
    return rows;
  }
  std::vector<Envelope> cached(const std::string& account_id) {
    return cached_envelopes(conn(), account_id, "INBOX", 100).value();
  }

 private:
  testing::TempDir dir_;
  std::shared_ptr<AppState> state_;
};

// ---- Dovecot ----------------------------------------------------------------

class Pop3DovecotTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dovecot::Options options;
    options.users = {{"keep@example.test", "keeppw"},
                     {"delete@example.test", "deletepw"},
                     {"window@example.test", "windowpw"},
                     {"shared@example.test", "sharedpw"},
                     {"renumbered@example.test", "renumberedpw"},
                     {"dropped@example.test", "droppedpw"},
                     {"refused@example.test", "refusedpw"}};
    dovecot_ = new Dovecot(options);
  }
  static void TearDownTestSuite() {
    delete dovecot_;
    dovecot_ = nullptr;
  }

  Account account(const std::string& user, Security security) {
    Account a;
    a.id = "acct_" + user.substr(0, user.find('@'));
    a.email = user;
    a.incoming.kind = IncomingKind::pop3;
    a.incoming.host = "localhost";
    a.incoming.security = security;
    a.incoming.port = security == Security::tls ? dovecot_->pop3s_port() : dovecot_->pop3_port();
    return a;
  }
  net::StreamOptions trust() {
    net::StreamOptions options;
    options.ca_file = dovecot_->ca_file().string();
    return options;
  }
  std::size_t on_server(const Account& a, const std::string& password) {
    Result<Pop3Session> session = connect_pop3(a, password, trust());
    EXPECT_TRUE(session.ok()) << session.error();
    if (!session) return 0;
    Result<std::string> listing = pop3_list_command(*session, "LIST");
    pop3_quit(*session);
    return listing ? pop3::parse_listing(*listing).size() : 0;
  }

  static Dovecot* dovecot_;
  CacheFixture cache_;
};
Dovecot* Pop3DovecotTest::dovecot_ = nullptr;

TEST_F(Pop3DovecotTest, LeaveOnServerDownloadsEachMessageOnce) {
  Account a = account("keep@example.test", Security::starttls);
  for (const char* subject : {"one", "two", "three"}) dovecot_->deliver(a.email, "", message(subject));

  Result<std::vector<Envelope>> first = fetch_pop3_inbox(cache_.state(), a, "keeppw", 50, true, trust());
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(subjects(*first), (std::vector<std::string>{"three", "two", "one"}));
  EXPECT_EQ(uids(*first), (std::vector<std::uint32_t>{1, 2, 3}));
  for (const Envelope& envelope : *first) {
    EXPECT_EQ(envelope.account_id, a.id);
    EXPECT_EQ(envelope.folder, "INBOX");
    EXPECT_EQ(envelope.message_id, envelope.subject + "@example.test");
    EXPECT_EQ(envelope.from.address, "sender@example.test");
    EXPECT_EQ(envelope.date, 1797242400);  // Mon, 14 Dec 2026 10:00:00 +0000
    EXPECT_FALSE(envelope.seen);
    EXPECT_EQ(envelope.size, message(envelope.subject).size());
    EXPECT_EQ(load_cached_body(cache_.conn(), a.id, "INBOX", envelope.uid), message(envelope.subject));
  }
  // Dovecot's own unique ids, not message numbers.
  std::map<std::string, std::int64_t> seen = cache_.seen_rows(a.id);
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& [uidl, uid] : seen) EXPECT_EQ(uidl.size(), 16u) << uidl;
  EXPECT_EQ(cache_.cached(a.id).size(), 3u);

  // Deleting a message locally does not bring it back.
  ASSERT_TRUE(delete_cached_message(cache_.conn(), a.id, "INBOX", {2}).ok());
  Result<std::vector<Envelope>> again = fetch_pop3_inbox(cache_.state(), a, "keeppw", 50, true, trust());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(on_server(a, "keeppw"), 3u);

  dovecot_->deliver(a.email, "", message("four"));
  Result<std::vector<Envelope>> newer = fetch_pop3_inbox(cache_.state(), a, "keeppw", 50, true, trust());
  ASSERT_TRUE(newer.ok()) << newer.error();
  EXPECT_EQ(subjects(*newer), std::vector<std::string>{"four"});
  EXPECT_EQ(uids(*newer), std::vector<std::uint32_t>{4});
}

// A cache file written by an older program in which a race of two fetches
// left two of the server's messages sharing a number (up to layout 3), or in
// which the layout-4 upgrade then gave the later one a new number with
// nothing stored under it. Opening it upgrades it; the next receive brings
// back the message nothing of which was stored, and every message the server
// holds is listed once.
struct OldCacheCase {
  const char* name;
  const char* user;
  const char* password;
  std::vector<std::string> subjects;  // delivered in this order
  int layout;
  // message (index into subjects) -> the number the old program recorded it
  // under; the messages stored are those named in `stored`
  std::vector<std::pair<std::size_t, std::uint32_t>> seen;
  std::vector<std::size_t> stored;
  std::vector<std::string> downloaded_again;
  std::vector<std::uint32_t> new_numbers;
};

class Pop3OldCacheTest : public Pop3DovecotTest, public ::testing::WithParamInterface<OldCacheCase> {};

TEST_P(Pop3OldCacheTest, TheMessageThatSharedANumberIsDownloadedAgainAndNoneIsLost) {
  const OldCacheCase& c = GetParam();
  Account a = account(c.user, Security::starttls);
  for (const std::string& subject : c.subjects) dovecot_->deliver(a.email, "", message(subject));
  std::map<std::uint32_t, std::string> server_ids;
  {
    Result<Pop3Session> session = connect_pop3(a, c.password, trust());
    ASSERT_TRUE(session.ok()) << session.error();
    Result<std::string> listing = pop3_list_command(*session, "UIDL");
    ASSERT_TRUE(listing.ok()) << listing.error();
    server_ids = pop3::parse_uidl(*listing);
    pop3_quit(*session);
  }
  ASSERT_EQ(server_ids.size(), c.subjects.size());

  testing::TempDir home;
  const std::filesystem::path config = home.path() / "config";
  {
    Result<CacheConnection> made = open_cache(config);
    ASSERT_TRUE(made.ok()) << made.error();
    CacheConnection& db = *made;
    std::string old_layout = "PRAGMA user_version = " + std::to_string(c.layout) + ";";
    if (c.layout < 4) old_layout += "DROP INDEX pop_seen_by_uid;";
    ASSERT_TRUE(db.exec(old_layout).ok());
    for (const auto& [index, uid] : c.seen) {
      auto row = db.prepare("INSERT INTO pop_seen (account_id, uidl, uid) VALUES (?1, ?2, ?3)");
      ASSERT_TRUE(row.ok());
      row->bind(1, a.id).bind(2, server_ids.at(static_cast<std::uint32_t>(index + 1))).bind(3, std::int64_t{uid});
      ASSERT_TRUE(row->run().ok()) << c.name;
    }
    for (std::size_t index : c.stored) {
      const std::uint32_t uid = std::find_if(c.seen.begin(), c.seen.end(), [&](const auto& s) {
                                  return s.first == index;
                                })->second;
      const std::string raw = message(c.subjects[index]);
      Envelope summary = summarize_pop3_message({"acct", "", "uidl"}, raw);
      summary.account_id = a.id;
      summary.folder = "INBOX";
      summary.uid = uid;
      ASSERT_TRUE(store_body(db, a.id, "INBOX", uid, raw).ok());
      ASSERT_TRUE(upsert_envelopes(db, {summary}).ok());
    }
  }

  Result<std::shared_ptr<AppState>> opened = open_app_state(config, nullptr);
  ASSERT_TRUE(opened.ok()) << opened.error();
  AppState& state = **opened;
  Result<std::vector<Envelope>> fetched = fetch_pop3_inbox(state, a, c.password, 50, true, trust());
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_EQ(subjects(*fetched), c.downloaded_again);
  EXPECT_EQ(uids(*fetched), c.new_numbers);
  ASSERT_TRUE(upsert_envelopes(**state.cache.lock(), *fetched).ok());

  // Every message the server holds is listed once, each with its own bytes.
  std::vector<Envelope> listed = cached_envelopes(**state.cache.lock(), a.id, "INBOX", 100).value();
  std::multiset<std::string> listed_subjects;
  for (const Envelope& envelope : listed) {
    listed_subjects.insert(envelope.subject);
    EXPECT_EQ(load_cached_body(**state.cache.lock(), a.id, "INBOX", envelope.uid), message(envelope.subject));
  }
  EXPECT_EQ(listed_subjects, std::multiset<std::string>(c.subjects.begin(), c.subjects.end())) << c.name;
  Result<std::vector<Envelope>> again = fetch_pop3_inbox(state, a, c.password, 50, true, trust());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again->empty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Upgrades, Pop3OldCacheTest,
    ::testing::Values(
        // Both recorded under 1; what is stored is the first's.
        OldCacheCase{"shared_number", "shared@example.test", "sharedpw", {"first", "raced"}, 3,
                     {{0, 1}, {1, 1}}, {0}, {"raced"}, {2}},
        // Recorded under 1 and 1, then "later" under 2; the upgrade to
        // layout 4 moved "raced" to 3, with nothing stored there.
        OldCacheCase{"renumbered", "renumbered@example.test", "renumberedpw", {"first", "raced", "later"}, 4,
                     {{0, 1}, {1, 3}, {2, 2}}, {0, 2}, {"raced"}, {3}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Pop3DovecotTest, WithoutLeaveOnServerTheServerIsEmptiedOverTls) {
  Account a = account("delete@example.test", Security::tls);
  for (const char* subject : {"alpha", "beta"}) dovecot_->deliver(a.email, "", message(subject));

  Result<std::vector<Envelope>> fetched = fetch_pop3_inbox(cache_.state(), a, "deletepw", 50, false, trust());
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_EQ(subjects(*fetched), (std::vector<std::string>{"beta", "alpha"}));
  EXPECT_EQ(on_server(a, "deletepw"), 0u);
  EXPECT_EQ(cache_.cached(a.id).size(), 2u);

  Result<std::vector<Envelope>> wrong = fetch_pop3_inbox(cache_.state(), a, "nope", 50, false, trust());
  EXPECT_EQ(wrong.error(), "localhost rejected the password for delete@example.test. If this account uses two-factor "
                           "authentication, it needs an app password.");
}

// A letter of about 300 KB: a few seconds through a slowed line.
std::string long_message(const std::string& subject) {
  std::string text = message(subject);
  const std::string line(76, 'x');
  while (text.size() < 300'000) text += line + "\r\n";
  return text;
}

// The line drops after the first letter was kept and deleted: the server
// never saw a QUIT, so it kept that letter. The next pass deletes it with the
// letter it downloads, and nothing is downloaded twice.
TEST_F(Pop3DovecotTest, ALetterKeptBeforeTheLineDroppedIsDeletedAtTheNextPass) {
  Account a = account("dropped@example.test", Security::none);
  dovecot_->deliver(a.email, "", long_message("long"));
  dovecot_->deliver(a.email, "", message("short"));  // the newest: downloaded first
  peers::SlowProxy line(a.incoming.port);
  line.limit_rate(40 * 1024);
  Account through_line = a;
  through_line.incoming.host = "127.0.0.1";
  through_line.incoming.port = line.port();

  // Long enough for a sign-in Dovecot slows down after another test's wrong
  // password, short enough to find the dropped line soon.
  net::StreamOptions patient_for_a_while;
  patient_for_a_while.read_timeout = std::chrono::seconds(5);
  Result<std::vector<Envelope>> cut = fail("not run");
  std::thread pass([&] {
    cut = fetch_pop3_inbox(cache_.state(), through_line, "droppedpw", 50, false, patient_for_a_while);
  });
  for (int waited = 0; cache_.seen_rows(a.id).empty() && waited < 200; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  line.silence();
  pass.join();
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "the server stopped responding: timed out waiting for the server");
  EXPECT_EQ(subjects(cache_.cached(a.id)), std::vector<std::string>{"short"});
  EXPECT_EQ(on_server(a, "droppedpw"), 2u) << "no QUIT went through: the server kept both";

  Result<std::vector<Envelope>> next = fetch_pop3_inbox(cache_.state(), a, "droppedpw", 50, false, trust());
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(subjects(*next), std::vector<std::string>{"long"});
  EXPECT_EQ(on_server(a, "droppedpw"), 0u);
  EXPECT_EQ(cache_.cached(a.id).size(), 2u);
}

// A pass that fails on this side after keeping a letter (the cache refuses
// the second one) still ends with QUIT: the server lets the kept letter go at
// once and keeps the one the cache does not hold.
TEST_F(Pop3DovecotTest, APassThatFailsAfterKeepingALetterEndsWithQuit) {
  Account a = account("refused@example.test", Security::starttls);
  dovecot_->deliver(a.email, "", message("refused"));
  dovecot_->deliver(a.email, "", message("kept"));
  ASSERT_TRUE(cache_.conn()
                  .exec("CREATE TEMP TRIGGER no_room BEFORE INSERT ON bodies "
                        "WHEN CAST(NEW.raw AS TEXT) LIKE '%Subject: refused%' "
                        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                  .ok());
  Result<std::vector<Envelope>> failed = fetch_pop3_inbox(cache_.state(), a, "refusedpw", 50, false, trust());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(subjects(cache_.cached(a.id)), std::vector<std::string>{"kept"});
  EXPECT_EQ(on_server(a, "refusedpw"), 1u) << "the kept letter went at the QUIT, the other stays";

  ASSERT_TRUE(cache_.conn().exec("DROP TRIGGER no_room").ok());
  Result<std::vector<Envelope>> next = fetch_pop3_inbox(cache_.state(), a, "refusedpw", 50, false, trust());
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(subjects(*next), std::vector<std::string>{"refused"});
  EXPECT_EQ(on_server(a, "refusedpw"), 0u);
}

TEST_F(Pop3DovecotTest, WindowLooksOnlyAtTheNewestMessages) {
  Account a = account("window@example.test", Security::starttls);
  for (int i = 1; i <= 12; ++i) dovecot_->deliver(a.email, "", message("m" + std::to_string(i)));

  Result<std::vector<Envelope>> none = fetch_pop3_inbox(cache_.state(), a, "windowpw", 0, true, trust());
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->empty());

  Result<std::vector<Envelope>> newest = fetch_pop3_inbox(cache_.state(), a, "windowpw", 3, true, trust());
  ASSERT_TRUE(newest.ok()) << newest.error();
  EXPECT_EQ(subjects(*newest), (std::vector<std::string>{"m12", "m11", "m10"}));

  // The window counts the three seen ones too.
  Result<std::vector<Envelope>> next = fetch_pop3_inbox(cache_.state(), a, "windowpw", 5, true, trust());
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(subjects(*next), (std::vector<std::string>{"m9", "m8"}));
  EXPECT_EQ(uids(*next), (std::vector<std::uint32_t>{4, 5}));
}

// ---- Scripted servers -----------------------------------------------------

Account scripted_account(std::uint16_t port) {
  Account a;
  a.id = "acct_s";
  a.email = "alice@example.test";
  a.incoming.kind = IncomingKind::pop3;
  a.incoming.host = "127.0.0.1";
  a.incoming.port = port;
  a.incoming.security = Security::none;
  return a;
}

net::StreamOptions impatient() {
  net::StreamOptions options;
  options.read_timeout = std::chrono::milliseconds(300);
  return options;
}

ScriptedServer& signed_in(ScriptedServer& server) {
  return server.send("+OK ready\r\n")
      .expect("USER alice@example.test\r\n")
      .send("+OK\r\n")
      .expect("PASS pw\r\n")
      .send("+OK\r\n");
}

// The message as a RETR reply: dot-stuffed and ended by the "." line.
std::string retr_reply(const std::string& subject) {
  std::string stuffed = message(subject);
  stuffed.replace(stuffed.find("\r\n."), 3, "\r\n..");
  return "+OK\r\n" + stuffed + ".\r\n";
}

// Signed in, one message listed and downloaded.
ScriptedServer& one_message(ScriptedServer& server) {
  return signed_in(server)
      .expect("LIST\r\n").send("+OK\r\n1 100\r\n.\r\n")
      .expect("UIDL\r\n").send("+OK\r\n1 aaa\r\n.\r\n")
      .expect("RETR 1\r\n").send(retr_reply("one"));
}

// The reply to TOP n 0: the header lines and the blank line after them.
std::string top_reply(const std::string& subject) {
  const std::string whole = message(subject);
  return "+OK\r\n" + whole.substr(0, whole.find("\r\n\r\n") + 4) + ".\r\n";
}

// Without UIDL a message is known by its headers, not by its number: the
// server renumbers when mail is deleted elsewhere, and a new message under a
// number seen before must still arrive.
TEST(Pop3Scripted, WithoutUidlMessagesAreKnownByTheirHeaders) {
  CacheFixture cache;
  {
    ScriptedServer server;
    signed_in(server)
        .expect("LIST\r\n").send("+OK 2 messages\r\n1 100\r\n2 200\r\n.\r\n")
        .expect("UIDL\r\n").send("-ERR unknown command\r\n")
        .expect("TOP 2 0\r\n").send(top_reply("second"))
        .expect("RETR 2\r\n").send(retr_reply("second"))
        .expect("DELE 2\r\n").send("+OK\r\n")
        .expect("TOP 1 0\r\n").send(top_reply("first"))
        .expect("RETR 1\r\n").send(retr_reply("first"))
        .expect("DELE 1\r\n").send("+OK\r\n")
        .expect("QUIT\r\n").send("+OK\r\n");
    server.start();
    Result<std::vector<Envelope>> fetched = fetch_pop3_inbox(cache.state(), scripted_account(server.port()), "pw", 10, false);
    ASSERT_TRUE(fetched.ok()) << fetched.error();
    EXPECT_EQ(subjects(*fetched), (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(load_cached_body(cache.conn(), "acct_s", "INBOX", 1), message("second"));
    EXPECT_EQ(server.finish(), "");
  }
  const auto seen = cache.seen_rows("acct_s");
  EXPECT_EQ(seen, (std::map<std::string, std::int64_t>{{pop3::header_digest_id(message("first")), 2},
                                                       {pop3::header_digest_id(message("second")), 1}}));
  {
    // The deletions were lost (another client kept "first"), a new message
    // arrived, and the server numbered them afresh: 1 is "first" again, 2 is
    // new. Only the new one is downloaded; "first", kept already, is deleted.
    ScriptedServer server;
    signed_in(server)
        .expect("LIST\r\n").send("+OK\r\n1 100\r\n2 300\r\n.\r\n")
        .expect("UIDL\r\n").send("-ERR\r\n")
        .expect("TOP 2 0\r\n").send(top_reply("third"))
        .expect("RETR 2\r\n").send(retr_reply("third"))
        .expect("DELE 2\r\n").send("+OK\r\n")
        .expect("TOP 1 0\r\n").send(top_reply("first"))
        .expect("DELE 1\r\n").send("+OK\r\n")
        .expect("QUIT\r\n").send("+OK\r\n");
    server.start();
    Result<std::vector<Envelope>> fetched = fetch_pop3_inbox(cache.state(), scripted_account(server.port()), "pw", 10, false);
    ASSERT_TRUE(fetched.ok()) << fetched.error();
    EXPECT_EQ(subjects(*fetched), std::vector<std::string>{"third"});
    EXPECT_EQ(fetched->at(0).uid, 3u);
    EXPECT_EQ(fetched->at(0).size, 300u);
    EXPECT_EQ(server.finish(), "");
  }
  {
    // A server without TOP either: each message is read whole once to know
    // it; one seen before is not stored again.
    ScriptedServer server;
    signed_in(server)
        .expect("LIST\r\n").send("+OK\r\n1 100\r\n2 50\r\n.\r\n")
        .expect("UIDL\r\n").send("-ERR\r\n")
        .expect("TOP 2 0\r\n").send("-ERR no such command\r\n")
        .expect("RETR 2\r\n").send(retr_reply("fourth"))
        .expect("RETR 1\r\n").send(retr_reply("third"))
        .expect("QUIT\r\n").send("+OK\r\n");
    server.start();
    Result<std::vector<Envelope>> fetched = fetch_pop3_inbox(cache.state(), scripted_account(server.port()), "pw", 10, true);
    ASSERT_TRUE(fetched.ok()) << fetched.error();
    EXPECT_EQ(subjects(*fetched), std::vector<std::string>{"fourth"});
    EXPECT_EQ(server.finish(), "");
  }
  EXPECT_EQ(cache.cached("acct_s").size(), 4u);
}

TEST(Pop3Scripted, EmptyListingEndsWithQuit) {
  CacheFixture cache;
  ScriptedServer server;
  signed_in(server)
      .expect("LIST\r\n").send("+OK 0 messages\r\n.\r\n")
      .expect("UIDL\r\n").send("+OK\r\n.\r\n")
      .expect("QUIT\r\n").send("+OK bye\r\n");
  server.start();
  Result<std::vector<Envelope>> fetched = fetch_pop3_inbox(cache.state(), scripted_account(server.port()), "pw", 10, false);
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_TRUE(fetched->empty());
  EXPECT_EQ(server.finish(), "");
}

// A fetch that fails keeps what it stored (and deleted only that) and
// returns the error; it ends with QUIT, which has the server carry out that
// deletion, where the conversation is still in step: not after the server
// closed the connection or fell silent mid-reply.
TEST(Pop3Scripted, FailuresHalfWay) {
  struct Case {
    const char* name;
    std::string second_retr;  // the reply to RETR 1, after RETR 2 went well
    bool silent;
    bool quit;
    std::string error;
  };
  const Case cases[] = {
      {"closed-mid-message", "+OK\r\nSubject: cut\r\n\r\nhalf a li", false, false,
       "the server closed the connection mid-message"},
      {"bare-err", "-ERR\r\n", false, true, ""},
      {"refused", "-ERR [SYS/TEMP] try later\r\n", false, true, "[SYS/TEMP] try later"},
      {"silence", "+OK\r\nSubject: slow\r\n", true, false,
       "the server stopped responding: timed out waiting for the server"},
  };
  for (const Case& c : cases) {
    CacheFixture cache;
    ScriptedServer server;
    signed_in(server)
        .expect("LIST\r\n").send("+OK\r\n1 100\r\n2 200\r\n.\r\n")
        .expect("UIDL\r\n").send("+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n")
        .expect("RETR 2\r\n").send(retr_reply("kept"))
        .expect("DELE 2\r\n").send("+OK marked\r\n")
        .expect("RETR 1\r\n").send(c.second_retr);
    if (c.quit) server.expect("QUIT\r\n").send("+OK bye\r\n");
    if (c.silent) server.hold();
    else server.close();
    server.start();
    Result<std::vector<Envelope>> fetched =
        fetch_pop3_inbox(cache.state(), scripted_account(server.port()), "pw", 10, false, impatient());
    ASSERT_FALSE(fetched.ok()) << c.name;
    EXPECT_EQ(fetched.error(), c.error) << c.name;
    EXPECT_EQ(server.finish(), "") << c.name;
    // The message that arrived is visible; the broken one will be fetched again.
    EXPECT_EQ(subjects(cache.cached("acct_s")), std::vector<std::string>{"kept"}) << c.name;
    EXPECT_EQ(cache.seen_rows("acct_s"), (std::map<std::string, std::int64_t>{{"bbb", 1}})) << c.name;
  }
}

// The server dropped the deletions of a pass that ended without QUIT: the
// next pass deletes every letter the cache holds, inside the window or
// beyond it, and downloads none of them again. A letter known only by its
// number then is never deleted as kept: the number may be another's now.
TEST(Pop3Scripted, LettersKeptBeforeAreDeletedAtTheNextPass) {
  CacheFixture cache;
  for (const auto& [uidl, uid] : std::vector<std::pair<std::string, int>>{{"aaa", 1}, {"bbb", 2}, {"num-3", 3}}) {
    ASSERT_TRUE(cache.conn()
                    .exec("INSERT INTO pop_seen (account_id, uidl, uid) VALUES ('acct_s', '" + uidl + "', " +
                          std::to_string(uid) + ")")
                    .ok());
  }
  ScriptedServer server;
  signed_in(server)
      .expect("LIST\r\n").send("+OK\r\n1 100\r\n2 100\r\n3 100\r\n4 100\r\n.\r\n")
      .expect("UIDL\r\n").send("+OK\r\n1 aaa\r\n2 ccc\r\n3 bbb\r\n4 ddd\r\n.\r\n")
      .expect("RETR 4\r\n").send(retr_reply("new"))
      .expect("DELE 4\r\n").send("+OK\r\n")
      .expect("DELE 3\r\n").send("+OK\r\n")
      // 2 and 1 are beyond the window of two: 1 is deleted as kept, 2 waits.
      .expect("DELE 1\r\n").send("+OK\r\n")
      .expect("QUIT\r\n").send("+OK\r\n");
  server.start();
  Result<std::vector<Envelope>> fetched = fetch_pop3_inbox(cache.state(), scripted_account(server.port()), "pw", 2, false);
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_EQ(subjects(*fetched), std::vector<std::string>{"new"});
  EXPECT_EQ(server.finish(), "");

  ScriptedServer numbered;
  signed_in(numbered)
      .expect("LIST\r\n").send("+OK\r\n3 100\r\n.\r\n")
      .expect("UIDL\r\n").send("-ERR\r\n")
      .expect("TOP 3 0\r\n").send("+OK\r\n.\r\n")
      .expect("RETR 3\r\n").send("+OK\r\n.\r\n")
      .expect("QUIT\r\n").send("+OK\r\n");
  numbered.start();
  fetched = fetch_pop3_inbox(cache.state(), scripted_account(numbered.port()), "pw", 10, false);
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_TRUE(fetched->empty());
  EXPECT_EQ(numbered.finish(), "");
}

TEST(Pop3Scripted, DeleRefusalEndsTheFetch) {
  CacheFixture cache;
  ScriptedServer server;
  one_message(server)
      .expect("DELE 1\r\n").send("-ERR mailbox locked\r\n")
      .expect("QUIT\r\n").send("+OK\r\n");
  server.start();
  Result<std::vector<Envelope>> fetched = fetch_pop3_inbox(cache.state(), scripted_account(server.port()), "pw", 10, false);
  EXPECT_EQ(fetched.error(), "mailbox locked");
  EXPECT_EQ(server.finish(), "");
  EXPECT_EQ(cache.cached("acct_s").size(), 1u);
}

// Nothing is deleted from the server unless the cache holds it.
TEST(Pop3Scripted, StoreFailureKeepsTheMessageOnTheServer) {
  CacheFixture cache;
  ASSERT_TRUE(cache.conn().exec("DROP TABLE bodies").ok());
  ScriptedServer server;
  one_message(server).expect("QUIT\r\n").send("+OK\r\n");
  server.start();
  Result<std::vector<Envelope>> fetched = fetch_pop3_inbox(cache.state(), scripted_account(server.port()), "pw", 10, false);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error(), "could not store a downloaded message: no such table: bodies");
  EXPECT_EQ(server.finish(), "");  // no DELE before the QUIT
  EXPECT_TRUE(cache.seen_rows("acct_s").empty());  // downloaded again next time
}

// Two fetches of one account at once, each through its own connection to
// one cache file (as the desktop and the command line), each downloading
// messages the other was not shown: every message gets a number of its own,
// and the body and summary under it are its own.
TEST(Pop3Scripted, TwoFetchesOfOneAccountAtOnceNeverShareANumber) {
  constexpr int kEach = 40;
  testing::TempDir dir;
  std::vector<std::shared_ptr<AppState>> states;
  std::vector<std::unique_ptr<ScriptedServer>> servers;
  for (const std::string side : {"a", "b"}) {
    auto opened = open_app_state(dir / "config", nullptr);
    ASSERT_TRUE(opened.ok()) << opened.error();
    states.push_back(std::move(opened).value());
    std::string listing = "+OK\r\n", uidls = "+OK\r\n";
    for (int n = 1; n <= kEach; ++n) {
      listing += std::to_string(n) + " 100\r\n";
      uidls += std::to_string(n) + " " + side + std::to_string(n) + "\r\n";
    }
    auto& server = *servers.emplace_back(std::make_unique<ScriptedServer>());
    signed_in(server).expect("LIST\r\n").send(listing + ".\r\n").expect("UIDL\r\n").send(uidls + ".\r\n");
    for (int n = kEach; n >= 1; --n) {
      server.expect("RETR " + std::to_string(n) + "\r\n").send(retr_reply(side + std::to_string(n)));
    }
    server.expect("QUIT\r\n").send("+OK\r\n");
    server.start();
  }
  std::vector<Result<std::vector<Envelope>>> fetched(2, fail("not run"));
  {
    std::vector<std::jthread> fetches;
    for (std::size_t i = 0; i < 2; ++i) {
      fetches.emplace_back([&, i] {
        fetched[i] = fetch_pop3_inbox(*states[i], scripted_account(servers[i]->port()), "pw", kEach, true);
      });
    }
  }
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(fetched[i].ok()) << fetched[i].error();
    EXPECT_EQ(fetched[i]->size(), static_cast<std::size_t>(kEach));
    EXPECT_EQ(servers[i]->finish(), "");
  }

  CacheConnection& conn = **states[0]->cache.lock();
  auto rows = conn.prepare(
      "SELECT p.uidl, p.uid, e.subject, b.raw FROM pop_seen p "
      "LEFT JOIN envelopes e ON e.account_id = p.account_id AND e.folder = 'INBOX' AND e.uid = p.uid "
      "LEFT JOIN bodies b ON b.account_id = p.account_id AND b.folder = 'INBOX' AND b.uid = p.uid "
      "WHERE p.account_id = 'acct_s'");
  ASSERT_TRUE(rows.ok()) << rows.error();
  std::set<std::int64_t> numbers;
  std::size_t messages = 0;
  while (*rows->step()) {
    ++messages;
    const std::string uidl = rows->column_text(0);
    EXPECT_TRUE(numbers.insert(rows->column_int64(1)).second) << "number " << rows->column_int64(1) << " given twice";
    EXPECT_EQ(rows->column_text(2), uidl) << "the summary under " << uidl << "'s number";
    EXPECT_EQ(rows->column_blob(3), message(uidl)) << "the body under " << uidl << "'s number";
  }
  EXPECT_EQ(messages, 2u * kEach);
  EXPECT_EQ(cached_envelopes(conn, "acct_s", "INBOX", 1000)->size(), 2u * kEach);
}

TEST(Pop3Scripted, NoNextUidEndsTheFetchInsteadOfReusingOne) {
  CacheFixture cache;
  ASSERT_TRUE(cache.conn().exec("INSERT INTO pop_seen (account_id, uidl, uid) VALUES ('acct_s', 'old', 4294967295)").ok());
  ScriptedServer server;
  one_message(server).expect("QUIT\r\n").send("+OK\r\n");
  server.start();
  Result<std::vector<Envelope>> fetched = fetch_pop3_inbox(cache.state(), scripted_account(server.port()), "pw", 10, false);
  EXPECT_EQ(fetched.error(), "the next message number of this account is beyond the largest UID");
  EXPECT_EQ(server.finish(), "");
  EXPECT_EQ(cache.seen_rows("acct_s").size(), 1u);
  EXPECT_TRUE(cache.cached("acct_s").empty());
}

}  // namespace
}  // namespace tovra
