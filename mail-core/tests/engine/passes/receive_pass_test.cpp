// The receive pass against Dovecot: what counts as new, the summaries and
// events, and automatic replies with each of their rules.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/cache/cache.hpp"
#include "engine/passes/account_problems.hpp"
#include "engine/passes/activity.hpp"
#include "engine/passes/auto_reply.hpp"
#include "engine/passes/receive_pass.hpp"
#include "pass_fixture.hpp"
#include "store/account_store.hpp"

namespace tovra::pass_testing {
namespace {

using sync_testing::message;

// Runs the receive pass on a live mailbox and checks what it leaves behind: the returned report,
// the emitted events, the outbox and the log. The pass is given no account, so each change to
// account_ has to be saved to the configuration before receive() can see it. State and cache last
// for a whole test, so a second receive() counts just the mail the first one did not store.
// Message dates are set relative to the fixture's clock, since automatic replies compare them with
// the time the reply was switched on; several tests therefore run receive() once with the reply on
// before delivering mail to be answered.
class ReceivePassTest : public PassTest {
 protected:
  ReceiveReport receive() { return run_receive_pass(*state_, events_, options_); }

  // Gives an empty string both when no activity event was emitted and when the last one carries no
  // summary.
  std::string last_summary() const {
    auto activity = events_named(kActivityEvent);
    return activity.empty() ? "" : activity.back().payload.value("summary", "");
  }
  // One number for each arrival event, in order; a pass that finds no new unread mail adds
  // nothing.
  std::vector<std::uint64_t> arrivals() const {
    std::vector<std::uint64_t> numbers;
    for (const auto& event : events_named(kMailArrivedEvent)) numbers.push_back(event.payload.get<std::uint64_t>());
    return numbers;
  }

  // The saved account replaces the local one, so later saves in the same test build on it.
  void set_auto_reply(AutoReply reply) {
    account_.auto_reply = std::move(reply);
    account_ = sync_testing::save_account(config_dir(), account_, password_);
  }
  static AutoReply away(bool once_per_sender = true, std::string subject = "") {
    AutoReply reply;
    reply.enabled = true;
    reply.subject = std::move(subject);
    reply.body_text = "I am away until Monday.";
    reply.once_per_sender = once_per_sender;
    return reply;
  }

  // The extra text goes in among the headers, so it must consist of whole lines that end in a line
  // break.
  void deliver_at(const std::string& from, const std::string& id, std::int64_t date, bool seen = false,
                  const std::string& extra = "") {
    deliver("INBOX", message(from, id, mail_date(date), extra), seen);
  }
};

TEST_F(ReceivePassTest, CountsWhatIsNewToTheCacheAndAnnouncesUnreadMail) {
  deliver_at("a@example.test", "one", kStart);
  deliver_at("b@example.test", "two", kStart);
  deliver_at("c@example.test", "three", kStart, /*seen=*/true);

  ReceiveReport report = receive();
  // The fields are new, fetched, queued replies and problems: three messages were fetched, but the
  // one already read does not count as new.
  EXPECT_EQ(report, (ReceiveReport{2, 3, 0, {}}));
  EXPECT_EQ(json::compact(receive_report_json(report)),
            R"({"new_messages":2,"fetched":3,"queued_replies":0,"problems":[]})");
  auto activity = events_named(kActivityEvent);
  ASSERT_EQ(activity.size(), 2u);
  EXPECT_EQ(json::compact(activity[0].payload), R"({"kind":"receive","running":true,"outbox":0})");
  EXPECT_EQ(json::compact(activity[1].payload),
            R"({"kind":"receive","running":false,"summary":"2 new messages","outbox":0,"account_problems":{},)"
            R"("accounts_reached":[")" + account_.id + R"("]})");
  // The event carries the count of new unread messages, 2, not the 3 that were fetched.
  EXPECT_EQ(arrivals(), std::vector<std::uint64_t>{2});

  struct Step {
    int read, unread;
    std::string summary;
  };
  const std::vector<Step> steps = {
      {0, 0, "Up to date"},
      {1, 0, "Up to date \u00B7 1 message fetched"},
      {3, 0, "Up to date \u00B7 3 messages fetched"},
      {0, 1, "1 new message"},
  };
  // Runs on across the steps, so no two messages share an id.
  int n = 0;
  for (const Step& step : steps) {
    for (int i = 0; i < step.read; ++i) deliver_at("r@example.test", "read-" + std::to_string(n++), kStart, true);
    for (int i = 0; i < step.unread; ++i) deliver_at("u@example.test", "unread-" + std::to_string(n++), kStart);
    report = receive();
    // Read and unread mail both count as fetched, while the summary mentions the fetched count
    // just when nothing is new.
    EXPECT_EQ(report.fetched, static_cast<std::uint64_t>(step.read + step.unread)) << step.summary;
    EXPECT_EQ(last_summary(), step.summary);
  }
  // Of the four steps only the last brought unread mail, so its 1 follows the first pass's 2.
  EXPECT_EQ(arrivals(), (std::vector<std::uint64_t>{2, 1}));
}

TEST_F(ReceivePassTest, AnUnreachableAccountIsAProblemAndAPausedOneIsSkipped) {
  // Port 1 on localhost stands for a server that cannot be reached.
  Account broken = sync_testing::imap_account("broken@example.test", 1, Security::none);
  broken.name = "Broken";
  broken = sync_testing::save_account(config_dir(), broken, "x");
  Account paused = sync_testing::imap_account("paused@example.test", 1, Security::none);
  paused.name = "Paused";
  paused.paused = true;
  paused = sync_testing::save_account(config_dir(), paused, "x");
  // Found away before it was paused: a pass that does not ask it leaves its
  // mark as it is.
  note_account_problem(*state_, paused, fail("found away earlier"));

  set_auto_reply(away());
  receive();  // the reply starts answering from here
  deliver_at("carol@example.test", "hello", kStart);
  ReceiveReport report = receive();
  ASSERT_EQ(report.problems.size(), 1u);
  // A prefix check, since the rest of the sentence comes from the failed connection.
  EXPECT_EQ(report.problems[0].rfind("Broken: could not reach localhost:1", 0), 0u) << report.problems[0];
  EXPECT_EQ(report.queued_replies, 1u);
  // The parts appear in a fixed order: new mail, queued replies, then the problem with its account
  // name.
  EXPECT_EQ(last_summary(), "1 new message \u00B7 1 auto-reply queued \u00B7 couldn't reach " + report.problems[0]);
  EXPECT_EQ(json::compact(events_named(kActivityEvent).back().payload["outbox"]), "1");

  // The account keeps its sentence, in the state and the end event, until a
  // pass reaches it; the log has it once however often the pass fails.
  const std::string sentence = report.problems[0].substr(std::string("Broken: ").size());
  // Keyed by account id and without the name. The paused account keeps its earlier sentence
  // because the pass did not ask it.
  const AccountProblems expected = {{broken.id, sentence}, {paused.id, "found away earlier"}};
  EXPECT_EQ(current_account_problems(*state_), expected);
  // The event lists the broken account alone: the paused one is in the state but is left out here.
  EXPECT_EQ(events_named(kActivityEvent).back().payload["account_problems"], json::Value({{broken.id, sentence}}));
  EXPECT_EQ(events_named(kActivityEvent).back().payload["accounts_reached"], json::Value::array({account_.id}));
  receive();
  EXPECT_EQ(current_account_problems(*state_), expected);
  EXPECT_TRUE(log_has(config_dir(), "Could not receive mail for Broken: " + sentence));
  // The second failing pass met the same sentence and wrote no further line.
  EXPECT_EQ(log_count_starting(config_dir(), "Could not receive mail for Broken"), 1);

  // Its server back (here: the mailbox of the test's own user).
  broken.incoming = account_.incoming;
  sync_testing::save_account(config_dir(), broken, password_);
  receive();
  EXPECT_EQ(current_account_problems(*state_), (AccountProblems{{paused.id, "found away earlier"}}));
  // The broken account was reached, which cleared its mark; the paused one still has a mark in the
  // state, yet the event's object is empty.
  EXPECT_EQ(events_named(kActivityEvent).back().payload["account_problems"], json::Value::object());
  const json::Value reached = events_named(kActivityEvent).back().payload["accounts_reached"];
  // The test's own account and the repaired one, which now reads the same mailbox.
  EXPECT_EQ(reached.size(), 2u);
}

TEST_F(ReceivePassTest, AutomaticRepliesAnswerOnlyNewPersonalUnreadMailOncePerSender) {
  // A mailbox of old unread mail when the reply is first found switched on
  // (a fresh install): counted, never answered.
  set_auto_reply(away());
  deliver_at("old@example.test", "old-1", kStart - 86400);
  deliver_at("older@example.test", "old-2", kStart - 2 * 86400);
  EXPECT_EQ(receive(), (ReceiveReport{2, 2, 0, {}}));
  EXPECT_TRUE(load_outbox(config_dir()).empty());

  Account second = sync_testing::imap_account("Me.Two@Example.test", 1, Security::none);
  // Paused, so its unreachable port causes no problem, while its address still counts as one of
  // the user's own.
  second.paused = true;
  sync_testing::save_account(config_dir(), second, "x");

  // An hour after the switch-on at kStart, so the dates used below lie in the past but, apart from
  // the backdated one, after the switch-on.
  now_ = kStart + 3600;
  // Newest first: the later message from Carol is the one answered.
  deliver_at("carol@example.test", "earlier", kStart + 500);                                    // once per sender
  // Dated 200 seconds after Carol's other message, so it is handled first and uses up her one
  // reply.
  deliver_at("Carol <carol@example.test>", "question", kStart + 700);
  deliver_at("news@example.test", "newsletter", kStart + 600, false, "List-Id: <news.example.test>\r\n");  // bulk
  deliver_at("no-reply@example.test", "receipt", kStart + 600);                                  // bulk sender
  std::string own = user_;
  // The cast to unsigned char is needed because toupper is undefined for negative values. The
  // upper-case address must still be recognised as the user's own.
  for (char& c : own) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  deliver_at(own, "own", kStart + 600);                                                          // own account
  deliver_at("me.two@example.test", "own-two", kStart + 600);                                    // own, paused account
  deliver_at("dave@example.test", "seen", kStart + 600, /*seen=*/true);                          // read
  deliver_at("undisclosed-recipients:;", "no-address", kStart + 600);                           // no address
  deliver_at("erin@example.test", "backdated", kStart - 60);                                     // before switch-on
  ReceiveReport report = receive();
  // All nine messages are fetched, including those that get no reply.
  EXPECT_EQ(report.fetched, 9u);
  EXPECT_EQ(report.queued_replies, 1u);
  // Eight of the nine are new: the one delivered as read is not counted, though a message that
  // gets no answer is.
  EXPECT_EQ(last_summary(), "8 new messages \u00B7 1 auto-reply queued");

  std::vector<StoredEntry> queued = stored_outbox(config_dir());
  ASSERT_EQ(queued.size(), 1u);
  const StoredEntry& reply = queued[0];
  EXPECT_TRUE(reply.meta.automatic);
  EXPECT_EQ(reply.meta.to, std::vector<std::string>{"carol@example.test"});
  EXPECT_EQ(reply.meta.subject, "Re: question");
  EXPECT_EQ(reply.meta.account_id, account_.id);
  EXPECT_EQ(reply.meta.account_name, account_.name);
  // Three lines with their line breaks: 30 + 18 + 31 bytes. The substr below relies on this length
  // to separate the composed message from the block.
  EXPECT_EQ(kAutoReplyHeaderBlock.size(), 79u);
  ASSERT_EQ(reply.raw.rfind("Auto-Submitted: auto-replied\r\nPrecedence: bulk\r\nX-Auto-Response-Suppress: All\r\n", 0), 0u)
      << reply.raw;
  const std::string composed = reply.raw.substr(kAutoReplyHeaderBlock.size());
  EXPECT_NE(composed.find("In-Reply-To: <question@example.test>"), std::string::npos) << composed;
  EXPECT_NE(composed.find("Carol <carol@example.test>"), std::string::npos);
  EXPECT_NE(composed.find("Subject: Re: question"), std::string::npos);
  EXPECT_NE(composed.find("I am away until Monday."), std::string::npos);
  EXPECT_TRUE(log_has(config_dir(), "Auto-reply queued to carol@example.test"));
  {
    // The inner block ends the hold on the cache before the next receive pass needs it.
    auto cache = state_->cache.lock();
    ASSERT_TRUE(cache.ok());
    EXPECT_TRUE(*already_auto_replied(**cache, account_.id, "carol@example.test"));
  }

  // The same sender later: already answered.
  deliver_at("CAROL@example.test", "third", kStart + 1800);
  // The sender is now written in capitals, so the record of answered senders has to ignore case.
  EXPECT_EQ(receive().queued_replies, 0u);
}

TEST_F(ReceivePassTest, WithoutOncePerSenderEveryMessageIsAnsweredUntilTheOptionIsOn) {
  set_auto_reply(away(/*once_per_sender=*/false, "Out of office"));
  receive();
  // Dated exactly at the switch-on time, which already counts as after it.
  deliver_at("frank@example.test", "first", kStart);
  deliver_at("frank@example.test", "second", kStart + 1);
  EXPECT_EQ(receive().queued_replies, 2u);
  // A subject set in the reply is used as it stands, in place of one made from the message's own.
  for (const StoredEntry& entry : stored_outbox(config_dir())) EXPECT_EQ(entry.meta.subject, "Out of office");

  set_auto_reply(away(/*once_per_sender=*/true, "Out of office"));
  deliver_at("frank@example.test", "third", kStart + 2);
  // Answers are recorded even while the option is off, so turning it on finds Frank already
  // answered.
  EXPECT_EQ(receive().queued_replies, 0u) << "answered while the option was off";
}

TEST_F(ReceivePassTest, AnInactiveReplyQueuesNothing) {
  struct Case {
    const char* name;
    AutoReply reply;
  };
  AutoReply later = away(), ended = away(), blank = away(), off = away();
  // Each copy differs in one respect from a reply that would answer. The clock stands at kStart,
  // so this one begins a second too late and the next ended a second too early.
  later.starts_at = kStart + 1;
  ended.ends_at = kStart - 1;
  // Both bodies hold nothing but white space, which counts as having no text to send.
  blank.body_text = " \r\n";
  blank.body_html = "  ";
  off.enabled = false;
  const std::vector<Case> cases = {{"starts later", later}, {"ended", ended}, {"blank bodies", blank}, {"off", off}};
  int n = 0;
  for (const Case& c : cases) {
    set_auto_reply(c.reply);
    deliver_at("gina@example.test", "case-" + std::to_string(n++), kStart);
    EXPECT_EQ(receive().queued_replies, 0u) << c.name;
  }
  EXPECT_TRUE(load_outbox(config_dir()).empty());

  // Switched on, it answers from now on: mail dated now is answered.
  AutoReply on = away();
  on.starts_at = kStart;
  // Start and end both equal the current time, and the reply is still active, so both bounds are
  // inclusive.
  on.ends_at = kStart;
  set_auto_reply(on);
  deliver_at("gina@example.test", "now", kStart);
  EXPECT_EQ(receive().queued_replies, 1u);
}

TEST_F(ReceivePassTest, ALostCacheDoesNotAnswerOldMailAgain) {
  set_auto_reply(away(/*once_per_sender=*/false));
  receive();
  deliver_at("hank@example.test", "before-loss", kStart + 100);
  now_ = kStart + 200;
  // The message is dated after the switch-on and gets its reply; this is the answer that must not
  // be repeated.
  EXPECT_EQ(receive().queued_replies, 1u);

  {
    auto cache = state_->cache.lock();
    ASSERT_TRUE(cache.ok());
    // Forgets who was answered, and the next call forgets which messages were seen, so nothing in
    // those two records can hold back a second reply.
    ASSERT_TRUE(clear_auto_replied(**cache, account_.id).ok());
    ASSERT_TRUE(delete_folder_envelopes(**cache, account_.id, "INBOX").ok());
  }
  now_ = kStart + 300;
  ReceiveReport report = receive();
  EXPECT_EQ(report.fetched, 1u) << "everything is new to an empty cache";
  // The message is unread, new to the cache and dated after the original switch-on at kStart, yet
  // it is not answered: its date, kStart + 100, lies before the loss.
  EXPECT_EQ(report.queued_replies, 0u);
  EXPECT_EQ(load_outbox(config_dir()).size(), 1u);
}

TEST_F(ReceivePassTest, AWindowLargerThanFiveHundredDoesNotMakeOldMailNewAgain) {
  // The limit is the window but at least 500: a window of 250 gives 500 and one of 900 gives 900.
  EXPECT_EQ(known_uid_limit(250), 500u);
  EXPECT_EQ(known_uid_limit(900), 900u);
  account_.sync.window = 520;
  account_ = sync_testing::save_account(config_dir(), account_, password_);
  // Dated one second apart and delivered as read, so 520 distinct messages arrive without any of
  // them calling for a reply.
  for (int n = 0; n < 520; ++n) deliver_at("list@example.test", "bulk-" + std::to_string(n), kStart - 1000 + n, true);
  EXPECT_EQ(receive().fetched, 520u);
  // With a fixed limit of 500 known messages, 20 of the 520 would look new again on this second
  // pass.
  EXPECT_EQ(receive().fetched, 0u);
}

// Two passes meet at their start: each waits (a bounded while) for the other
// to start too. Passes that may overlap then run side by side and both see
// the new message before either has stored it; passes kept apart cannot
// meet, so the first goes on alone once the wait is over.
class MeetingSink : public CollectingEventSink {
 public:
  // Shared by both sinks through a reference, so it must outlive them; the test declares it before
  // them.
  struct Meeting {
    std::mutex mutex;
    std::condition_variable arrived;
    int started = 0;
  };
  explicit MeetingSink(Meeting& meeting) : meeting_(meeting) {}

  Status emit(std::string_view name, const json::Value& payload) override {
    // Only the start event waits; the end event carries running as false and goes straight
    // through.
    if (name == kActivityEvent && payload.value("running", false)) {
      std::unique_lock<std::mutex> lock(meeting_.mutex);
      ++meeting_.started;
      meeting_.arrived.notify_all();
      // The wait lets go of the mutex, so the other pass can get in and raise the count. The count
      // is not reset: if the first pass gave up after two seconds, the second finds 2 and goes on
      // at once.
      meeting_.arrived.wait_for(lock, std::chrono::seconds(2), [&] { return meeting_.started >= 2; });
    }
    return CollectingEventSink::emit(name, payload);
  }

 private:
  Meeting& meeting_;
};

TEST_F(ReceivePassTest, PassesOfOneProgramDoNotOverlap) {
  // With replies allowed for every message, the once-per-sender rule cannot hide a second answer.
  set_auto_reply(away(/*once_per_sender=*/false));
  receive();
  deliver_at("ivy@example.test", "once", kStart);
  ReceiveReport first, second;
  // A second state over the same configuration folder, so the passes must be kept apart by
  // something wider than one state object.
  auto other = sync_testing::new_state(config_dir());
  // Both know the Inbox already, so both read the cache straight after they meet.
  (**other->folder_lists.lock())[account_.id] = {{"inbox", "INBOX"}};
  MeetingSink::Meeting meeting;
  MeetingSink first_events(meeting), second_events(meeting);
  std::thread a([&] { first = run_receive_pass(*state_, first_events, options_); });
  std::thread b([&] { second = run_receive_pass(*other, second_events, options_); });
  a.join();
  b.join();
  // Either pass may come first, so the sums are checked and not the single reports.
  EXPECT_EQ(first.new_messages + second.new_messages, 1u);
  EXPECT_EQ(first.queued_replies + second.queued_replies, 1u);
  EXPECT_EQ(load_outbox(config_dir()).size(), 1u);
  imap::forget_session(*other, account_.id);
}

TEST(ReceiveSummary, CountsMakeTheText) {
  EXPECT_EQ(receive_summary({0, 0, 0, {}}), "Up to date");
  EXPECT_EQ(receive_summary({0, 1, 0, {}}), "Up to date \u00B7 1 message fetched");
  // Once anything is new, the fetched count of 4 is left out.
  EXPECT_EQ(receive_summary({1, 4, 0, {}}), "1 new message");
  // Of two problems the summary names just the first.
  EXPECT_EQ(receive_summary({3, 3, 2, {"A: down", "B: down"}}),
            "3 new messages \u00B7 2 auto-reply queued \u00B7 couldn't reach A: down");
}

}  // namespace
}  // namespace tovra::pass_testing
