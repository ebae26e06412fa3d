// The engine's commands through the dispatcher against Dovecot, the SMTP
// capture server and a stand-in identity platform: answers, events on the
// shell, and send passes that never overlap.

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "desktop_fixture.hpp"
#include "engine/imap/pool.hpp"
#include "engine/passes/pass_fixture.hpp"
#include "engine/passes/send_pass.hpp"
#include "oauth/fake_browser.hpp"
#include "oauth/fake_platform.hpp"
#include "store/account_store.hpp"
#include "store/log.hpp"
#include "store/outbox.hpp"

namespace tovra::desktop::test {
namespace {

using pass_testing::smtp_capture;
using sync_testing::dovecot;

// A Dovecot user whose account sends through the capture server, in the
// application's own configuration folder.
class EngineCommandsTest : public DesktopTest {
 protected:
  // The base class needs the options before any member of this class exists, which is why
  // options() is static.
  EngineCommandsTest() : DesktopTest(options()), user_(sync_testing::user_name(sync_testing::next_user())) {
    // The part of the address between its fourth character and the @ is the user's number, so user
    // 7 gets "pw7", the password Dovecot expects.
    password_ = "pw" + user_.substr(4, user_.find('@') - 4);
    Account account = sync_testing::imap_account(user_, dovecot().imap_port());
    account.outgoing.host = "localhost";
    // STARTTLS begins on the unencrypted port and upgrades there; the certificate then met is the
    // one options() names as the CA file.
    account.outgoing.port = smtp_capture().plain_port();
    account.outgoing.security = Security::starttls;
    // The saved record replaces the local one, since later calls need the id it carries.
    account_ = sync_testing::save_account(config_dir(), account, password_);
  }
  // Drops the session kept under this account's id while the base class, and with it the state,
  // still exists.
  ~EngineCommandsTest() override { imap::forget_session(state(), account_.id); }

  static EngineOptions options() {
    EngineOptions options;
    options.passes.smtp.ca_file = smtp_capture().ca_file().string();
    return options;
  }

  // The subject also becomes the Message-ID, so each test gives its letters different subjects
  // without spaces. Failure throws, because ASSERT macros cannot be used in a function that
  // returns a value.
  Queued queue(const std::string& subject) {
    const std::string raw = "From: <" + user_ + ">\r\nTo: friend@example.test\r\nSubject: " + subject +
                            "\r\nMessage-ID: <" + subject + "@example.test>\r\n\r\nHello\r\n";
    auto queued = queue_message(config_dir(), account_.id, account_.name, subject, {"friend@example.test"}, raw, false);
    if (!queued) throw std::runtime_error(queued.error());
    return *queued;
  }

  // The capture server is shared between tests; the envelope sender, a user made for this fixture
  // alone, picks out this test's letters. Each comparison adds 0 or 1.
  std::size_t captured() {
    std::size_t mine = 0;
    for (const auto& message : smtp_capture().messages()) mine += message.mail_from == user_;
    return mine;
  }

  // Gives the payloads of one kind of activity in the order they were announced, as compact JSON,
  // so that a test can search for a piece such as "running":true without minding spaces.
  std::vector<std::string> activity(std::string_view kind) {
    std::vector<std::string> seen;
    for (const auto& event : shell_.events_named("activity")) {
      if (event.payload["kind"] == kind) seen.push_back(json::compact(event.payload));
    }
    return seen;
  }

  std::string user_, password_;
  Account account_;
};

TEST_F(EngineCommandsTest, ReceiveAllAnswersTheReportAndAnnouncesNewMail) {
  dovecot().deliver(user_, "INBOX", sync_testing::message("ann@example.test", "Hello there", "Mon, 4 Jan 2027 10:00:00 +0000"));
  Answer answer = call("receive_all");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["new_messages"], 1);
  EXPECT_EQ(answer.value["problems"], json::Value::array());
  auto receive = activity("receive");
  // One event for the start of the pass and one for its end.
  ASSERT_EQ(receive.size(), 2u);
  EXPECT_NE(receive[0].find(R"("running":true)"), std::string::npos);
  EXPECT_EQ(shell_.events_named("mail-arrived").size(), 1u);

  // Nothing new the second time.
  Answer again = call("receive_all");
  EXPECT_EQ(again.value["new_messages"], 0);
  // The count covers the whole test, so staying at 1 means the second pass announced nothing.
  EXPECT_EQ(shell_.events_named("mail-arrived").size(), 1u);
}

// An account the pass cannot sign in to is said in the report, the end
// event and the account list, and logged once, until a pass reaches it.
TEST_F(EngineCommandsTest, ReceiveAllKeepsAnAccountsFailureUntilAPassReachesIt) {
  // The log's lines about receiving, without their time stamps.
  auto log_lines = [&] {
    std::vector<std::string> lines;
    std::istringstream log(read_log_text(config_dir()).value());
    for (std::string line; std::getline(log, line);) {
      // Looks for the first space from index 11 on and keeps what follows it. Without such a
      // space, npos + 1 wraps to 0 and the line stays whole.
      line = line.substr(line.find(' ', 11) + 1);
      if (line.starts_with("Could not receive")) lines.push_back(line);
    }
    return lines;
  };
  // An account without a problem lacks the key altogether; null stands for that here, so both
  // cases can be compared with EXPECT_EQ.
  auto problem_of = [&]() -> json::Value {
    const json::Value accounts = call("list_accounts").value;
    return accounts[0].contains("problem") ? accounts[0]["problem"] : json::Value(nullptr);
  };
  account_ = sync_testing::save_account(config_dir(), account_, "not the password");
  // A session already signed in would hide the wrong password, so the pass is made to sign in
  // anew.
  imap::forget_session(state(), account_.id);

  Answer refused = call("receive_all");
  // The command itself succeeds: an account that fails is a line in the report, not an error of
  // the call.
  ASSERT_TRUE(refused.ok) << refused.value;
  ASSERT_EQ(refused.value["problems"].size(), 1u);
  const std::string line = refused.value["problems"][0].get<std::string>();
  ASSERT_EQ(line.rfind(account_.name + ": ", 0), 0u) << line;
  // Skips the name and the two characters ": ", leaving the bare sentence, which the account list
  // and the end event give without the name. The prefix check above keeps the offset within the
  // line.
  const std::string sentence = line.substr(account_.name.size() + 2);
  EXPECT_EQ(problem_of(), sentence);
  json::Value end = json::Value::parse(activity("receive").back());
  EXPECT_EQ(end["account_problems"], json::Value({{account_.id, sentence}}));
  EXPECT_EQ(log_lines(), std::vector<std::string>{"Could not receive mail for " + account_.name + ": " + sentence});

  // The same failure again is not news for the log.
  ASSERT_TRUE(call("receive_all").ok);
  EXPECT_EQ(problem_of(), sentence);
  // Still the one line from the first refusal.
  EXPECT_EQ(log_lines().size(), 1u);

  account_ = sync_testing::save_account(config_dir(), account_, password_);
  Answer reached = call("receive_all");
  EXPECT_EQ(reached.value["problems"], json::Value::array());
  EXPECT_EQ(problem_of(), nullptr);
  EXPECT_EQ(json::Value::parse(activity("receive").back())["account_problems"], json::Value::object());
  // Success clears the problem from the list and the event but adds no line about a failure to the
  // log.
  EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(EngineCommandsTest, SendAllDeliversDueEntriesAndSendNowRetriesStalledOnes) {
  queue("First");
  Answer sent = call("send_all");
  EXPECT_EQ(sent, ok(json::Value::parse(R"({"sent":1,"failed":0,"waiting":0,"problems":[]})")));
  EXPECT_EQ(captured(), 1u);
  EXPECT_TRUE(load_outbox(config_dir()).empty());

  // A stalled entry: send_all passes it over, send_now makes it due and sends it.
  Queued stalled = queue("Second");
  // Five recorded failures are enough to stall the entry; send_all then reports it as waiting and
  // sends nothing.
  for (int attempt = 0; attempt < 5; ++attempt) ASSERT_TRUE(record_send_failure(config_dir(), stalled.id, "busy").ok());
  EXPECT_EQ(call("send_all"), ok(json::Value::parse(R"({"sent":0,"failed":0,"waiting":1,"problems":[]})")));
  EXPECT_EQ(call("send_now"), ok(json::Value::parse(R"({"sent":1,"failed":0,"waiting":0,"problems":[]})")));
  EXPECT_EQ(captured(), 2u);
  EXPECT_TRUE(load_outbox(config_dir()).empty());
}

TEST_F(EngineCommandsTest, SendPassesOfTheProgramNeverOverlap) {
  for (int n = 0; n < 6; ++n) queue("Overlap-" + std::to_string(n));
  std::vector<std::thread> callers;
  // Sized before the threads start, so each writes to its own element and the vector never moves.
  // The index is captured by value because the loop goes on changing it.
  std::vector<Answer> answers(4);
  for (std::size_t n = 0; n < answers.size(); ++n) {
    callers.emplace_back([&, n] { answers[n] = call(n % 2 ? "send_now" : "send_all"); });
  }
  for (auto& caller : callers) caller.join();

  std::uint64_t sent = 0;
  // How the six letters are shared among the four passes depends on timing, so only the sum is
  // checked: a letter sent twice would raise it, and one left behind would lower it.
  for (const Answer& answer : answers) {
    ASSERT_TRUE(answer.ok) << answer.value;
    sent += answer.value["sent"].get<std::uint64_t>();
    EXPECT_EQ(answer.value["waiting"], 0);  // no pass met an entry another pass held
  }
  EXPECT_EQ(sent, 6u);
  EXPECT_EQ(captured(), 6u);
  // Start and end alternate: no pass started while another ran.
  auto send = activity("send");
  // Four calls with a start and an end each make 8 events; the size is asserted first because the
  // loop indexes them.
  ASSERT_EQ(send.size(), 8u);
  for (std::size_t i = 0; i < send.size(); ++i) {
    EXPECT_NE(send[i].find(i % 2 ? R"("running":false)" : R"("running":true)"), std::string::npos) << i;
  }
}

TEST_F(EngineCommandsTest, ASendCommandWaitsForThePassAlreadyRunning) {
  queue("Waits");
  // Takes the lock a send pass needs, standing in for a pass that is under way. The optional lets
  // the test release it early with reset().
  std::optional<std::unique_lock<std::mutex>> running = hold_send_passes(state());
  std::promise<Answer> answered;
  // Uses handle_call with a callback, since call() would wait for an answer that cannot come while
  // this thread holds the lock.
  handle_call(dispatcher_, Call{"send_all", json::Value::object(), [&](Answer a) { answered.set_value(a); }});
  auto answer = answered.get_future();
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // The start is not announced while the command waits, so the shell shows no pass that is not yet
  // running.
  EXPECT_TRUE(activity("send").empty());
  // Destroying the lock releases it, and the waiting command goes on to send the queued letter.
  running.reset();
  EXPECT_EQ(answer.get().value["sent"], 1);
}

class SignInCommandTest : public DesktopTest {
 protected:
  SignInCommandTest() : DesktopTest(options_for(platform_)) {}
  static EngineOptions options_for(tovra::testing::FakePlatform& platform) {
    EngineOptions options;
    options.passes.platform = platform.platform();
    options.sign_in = {std::chrono::seconds(15), std::chrono::seconds(10)};
    return options;
  }
  // Static, so that it exists before the base class constructor is given options built from it; an
  // ordinary member would not be constructed yet. The tests of this class share it.
  static inline tovra::testing::FakePlatform platform_;
};

TEST_F(SignInCommandTest, TheBrowserOpensThroughTheShellAndTheTokensAreStored) {
  Settings settings;
  settings.google_client_id = "g-app.apps.googleusercontent.com";
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  Account account;
  account.name = "Mine";
  account.provider = Provider::gmail;
  // The account starts out with passwords, so the tokens found at the end can only come from the
  // sign-in. The stored record is kept for its id.
  account = *upsert_account(config_dir(), account, PasswordSecrets{"pw", "pw"});
  platform_.reply_tokens(200, "OK", R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600})");
  // Answers as a consenting user would: it redirects to the address the request gave, with its
  // state echoed and a code added.
  platform_.on_authorize([](const std::map<std::string, std::string>& q) {
    return q.at("redirect_uri") + "?state=" + q.at("state") + "&code=the-code";
  });
  tovra::testing::FakeBrowser browser(platform_.ca_file(), [](tovra::testing::FakeBrowser& b, const std::string& url) {
    b.visit(url);
  });
  UrlOpener open_in_browser = browser.opener();
  // Connects the shell's request to open an address to the fake browser, which visits the page and
  // so completes the sign-in that the call below is waiting for.
  shell_.on_open_url([&](const std::string& url) { (void)open_in_browser(url); });

  Answer answer = call("oauth_sign_in", {{"accountId", account.id}, {"loginHint", "ann@example.com"}});
  browser.finish();
  EXPECT_EQ(answer, ok(nullptr));
  ASSERT_EQ(shell_.opened_urls().size(), 1u);
  EXPECT_EQ(shell_.opened_urls()[0].rfind(platform_.base_url() + "/o/oauth2/v2/auth?", 0), 0u);
  // std::get throws if the account still holds password secrets, so this also checks that their
  // kind was replaced.
  auto secrets = std::get<OAuthSecrets>(load_account_secrets(config_dir(), account.id).value());
  EXPECT_EQ(secrets.refresh_token, "rt-1");
  EXPECT_EQ(find_account(config_dir(), account.id)->auth_kind, AuthKind::oauth);
}

TEST_F(SignInCommandTest, FailuresAreTheSignInSentences) {
  Account account;
  account.name = "Plain";
  // No provider is set, and the default one has no OAuth sign-in.
  account = *upsert_account(config_dir(), account, PasswordSecrets{"pw", "pw"});
  EXPECT_EQ(call("oauth_sign_in", {{"accountId", account.id}, {"loginHint", ""}}),
            error("this provider doesn't use OAuth \u2014 use a password or app password"));
  EXPECT_EQ(call("oauth_sign_in", {{"accountId", "nobody"}, {"loginHint", ""}}), error("no account with id nobody"));
  // The same unknown id as above, but the missing key is what gets reported: arguments are checked
  // before the account is looked up.
  EXPECT_EQ(call("oauth_sign_in", {{"accountId", "nobody"}}),
            error("invalid args `loginHint` for command `oauth_sign_in`: command oauth_sign_in missing required key "
                  "loginHint"));
  EXPECT_TRUE(shell_.opened_urls().empty());
}

}  // namespace
}  // namespace tovra::desktop::test
