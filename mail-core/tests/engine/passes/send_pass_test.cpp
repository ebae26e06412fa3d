// The send pass against Dovecot (Sent copies) and the SMTP capture server:
// delivery, the retry schedule, send-now, the entries it passes over, the
// report, events and log lines, and two passes racing over one outbox.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "engine/passes/activity.hpp"
#include "engine/passes/deliver_outbox.hpp"
#include "engine/passes/send_pass.hpp"
#include "engine/sync/sync_folder.hpp"
#include "pass_fixture.hpp"
#include "store/account_store.hpp"
#include "store/outbox_accepted.hpp"
#include "store/outbox_record.hpp"

namespace tovra::pass_testing {
namespace {

// Queues messages through the fixture, moves its clock, runs send passes and then compares the
// report with what the capture server accepted, what is left in the outbox, the events and the
// log. An entry leaves the outbox once it is sent; a failure keeps it there with a count and a
// later due time, until enough failures stall it. Two kinds of exclusion are tested: passes on one
// state wait for each other, while passes on separate states share the outbox files and are kept
// from sending twice by claims on single entries.
class SendPassTest : public PassTest {};

TEST_F(SendPassTest, AQueuedMessageIsDeliveredWithoutBccAndFiledInSent) {
  queue("Plans", {"friend@example.test", "hidden@example.test"}, "Bcc: hidden@example.test\r\n");

  SendReport report = send_all(*state_, events_, options_);
  // The fields are sent, failed, waiting and problems, in the order the JSON below shows.
  EXPECT_EQ(report, (SendReport{1, 0, 0, {}}));
  EXPECT_EQ(json::compact(send_report_json(report)), R"({"sent":1,"failed":0,"waiting":0,"problems":[]})");

  std::vector<peers::CapturedMessage> sent = captured();
  ASSERT_EQ(sent.size(), 1u) << smtp_.log();
  // The hidden recipient stays in the envelope although the header is removed, so the copy still
  // reaches them.
  EXPECT_EQ(sent[0].rcpt_to, (std::vector<std::string>{"friend@example.test", "hidden@example.test"}));
  EXPECT_EQ(sent[0].data.find("Bcc:"), std::string::npos) << sent[0].data;
  EXPECT_NE(sent[0].data.find("Subject: Plans"), std::string::npos);
  EXPECT_TRUE(load_outbox(config_dir()).empty());
  EXPECT_TRUE(log_has(config_dir(), "Sent from " + user_ + " to friend@example.test, hidden@example.test"));

  Result<std::vector<Envelope>> filed = sync_folder(*state_, account_, "Sent", 10);
  ASSERT_TRUE(filed.ok()) << filed.error();
  ASSERT_EQ(filed->size(), 1u);
  EXPECT_EQ((*filed)[0].subject, "Plans");
  // The copy is filed as read, so the user's own letter does not show up as new mail.
  EXPECT_TRUE((*filed)[0].seen);

  auto activity = events_named(kActivityEvent);
  ASSERT_EQ(activity.size(), 2u);
  // The outbox count is taken when each event is emitted: 1 before the delivery and 0 after it.
  EXPECT_EQ(json::compact(activity[0].payload), R"({"kind":"send","running":true,"outbox":1})");
  EXPECT_EQ(json::compact(activity[1].payload), R"({"kind":"send","running":false,"summary":"Sent 1","outbox":0})");
}

// Records of letters the server accepted that a pass which then ended left
// behind: the next pass sends neither again and files each copy in Sent
// once, also the one the ended pass had filed before it could forget it.
TEST_F(SendPassTest, CopiesAnEndedPassLeftAreFiledOnce) {
  const Queued filed_before = queue("Filed before the end");
  const Queued not_filed = queue("Not filed yet");
  for (const Queued& entry : {filed_before, not_filed}) {
    // Turns the queued entry into an accepted one, as a pass does after the server took the
    // letter. The result goes out of scope at the end of each turn.
    auto recorded = accept_outbox_entry(config_dir(), entry.id, true);
    ASSERT_TRUE(recorded.ok()) << recorded.error();
  }  // the claims go with the pass
  const std::optional<Entry> copied = read_accepted_entry(config_dir(), filed_before.id);
  ASSERT_TRUE(copied.has_value());
  // Puts the exact stored copy into Sent, so the next pass has to find it there and not add
  // another.
  dovecot().deliver(user_, "Sent", *base64_decode(copied->raw));

  // Accepted letters were sent by the earlier pass, so filing their copies counts as nothing in
  // this report.
  EXPECT_EQ(send_all(*state_, events_, options_), (SendReport{0, 0, 0, {}}));
  EXPECT_TRUE(captured().empty());
  EXPECT_TRUE(accepted_outbox_ids(config_dir()).empty());
  Result<std::vector<Envelope>> in_sent = sync_folder(*state_, account_, "Sent", 10);
  ASSERT_TRUE(in_sent.ok()) << in_sent.error();
  // A multiset keeps duplicates, so a copy filed twice would show up as a third subject.
  std::multiset<std::string> subjects;
  for (const Envelope& envelope : *in_sent) subjects.insert(envelope.subject);
  EXPECT_EQ(subjects, (std::multiset<std::string>{"Filed before the end", "Not filed yet"}));
  EXPECT_EQ(log_count_starting(config_dir(), "Sent, but"), 0) << log_text(config_dir());
}

TEST_F(SendPassTest, FailuresFollowTheRetryScheduleAndStallAtTheFifth) {
  smtp_.refuse("data", 451, "4.3.0 Mailbox busy, try later");
  Queued queued = queue("Busy");
  const std::string failure = "localhost could not send: ";

  std::int64_t due = kStart;
  for (std::uint32_t attempt = 1; attempt <= kStallAfterFailures; ++attempt) {
    // Just before it is due, the entry waits.
    now_ = due - 1;
    // A new entry is due from the moment it was queued, so there is no wait to check on the first
    // turn.
    if (attempt > 1) {
      // The entry counts as waiting, and the attempts checked below show that this pass did not
      // count as a try.
      EXPECT_EQ(send_all(*state_, events_, options_), (SendReport{0, 0, 1, {}})) << attempt;
    }

    now_ = due;
    SendReport report = send_all(*state_, events_, options_);
    ASSERT_EQ(report.failed, 1u) << attempt;
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].rfind(account_.name + ": " + failure, 0), 0u) << report.problems[0];
    EXPECT_NE(report.problems[0].find("4.3.0 Mailbox busy"), std::string::npos);

    std::vector<StoredEntry> stored = stored_outbox(config_dir());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].meta.attempts, attempt);
    EXPECT_EQ(stored[0].meta.stalled, attempt == kStallAfterFailures);
    // The delay runs from the time of the failed attempt: the first failure, at kStart, moves the
    // entry to kStart + retry_delay_seconds(1).
    EXPECT_EQ(stored[0].meta.next_attempt_at, due + retry_delay_seconds(attempt));
    // The line appears with the failure that stalls the entry and not before.
    EXPECT_EQ(log_count_starting(config_dir(), "Giving up on a queued message: "), attempt == kStallAfterFailures ? 1 : 0);
    // The stored time drives the next turn, so the loop follows the real schedule.
    due = stored[0].meta.next_attempt_at;
  }
  EXPECT_TRUE(log_has(config_dir(), "Giving up on a queued message: " + stored_outbox(config_dir())[0].meta.last_error));

  // Stalled: it waits however late it is, and the end event has no summary.
  now_ = due + 86400;
  // The stall outweighs the due time, which passed a day ago.
  EXPECT_EQ(send_all(*state_, events_, options_), (SendReport{0, 0, 1, {}}));
  EXPECT_EQ(json::compact(events_named(kActivityEvent).back().payload),
            R"({"kind":"send","running":false,"outbox":1})");
  EXPECT_TRUE(captured().empty());

  // Send-now brings it back; the server takes it now.
  smtp_.clear_refusals();
  // A plain pass would leave the stalled entry alone; this one makes it ready again first.
  SendReport report = send_now(*state_, events_, options_);
  EXPECT_EQ(report, (SendReport{1, 0, 0, {}}));
  EXPECT_TRUE(log_has(config_dir(), "Send now: retrying 1 message(s) that had stopped"));
  EXPECT_EQ(captured().size(), 1u);
  EXPECT_TRUE(load_outbox(config_dir()).empty());
  (void)queued;
}

TEST_F(SendPassTest, SendNowRetriesStalledAndNotYetDueEntriesAlike) {
  Queued later = queue("Later");
  Queued stalled = queue("Stalled");
  Queued meta = later;
  // One failure at kStart moves the due time ahead, so this entry is not stalled but not due
  // either.
  apply_send_failure(meta, "earlier failure", kStart);
  // Writes under the id of the queued entry, so it replaces that entry and does not add a third.
  ASSERT_TRUE(write_outbox_entry(config_dir(), {meta, base64_encode("From: <" + user_ + ">\r\nSubject: Later\r\n\r\nx\r\n")}).ok());
  meta = stalled;
  // Enough failures in a row to set the stall mark.
  for (std::uint32_t n = 0; n < kStallAfterFailures; ++n) apply_send_failure(meta, "earlier failure", kStart);
  ASSERT_TRUE(write_outbox_entry(config_dir(), {meta, base64_encode("From: <" + user_ + ">\r\nSubject: Stalled\r\n\r\nx\r\n")}).ok());

  // The clock is still at kStart, so one entry is too early and the other stalled, and both count
  // as waiting.
  EXPECT_EQ(send_all(*state_, events_, options_), (SendReport{0, 0, 2, {}}));
  EXPECT_EQ(json::compact(events_named(kActivityEvent).back().payload),
            R"({"kind":"send","running":false,"outbox":2})");

  SendReport report = send_now(*state_, events_, options_);
  EXPECT_EQ(report, (SendReport{2, 0, 0, {}}));
  // The count covers both entries, also the one that was only waiting for its time.
  EXPECT_TRUE(log_has(config_dir(), "Send now: retrying 2 message(s) that had stopped"));
  EXPECT_EQ(json::compact(events_named(kActivityEvent).back().payload),
            R"({"kind":"send","running":false,"summary":"Sent 2","outbox":0})");
}

TEST_F(SendPassTest, EntriesOfDeletedOrPausedAccountsAndDamagedEntries) {
  // A deleted account: one failure without a problem line.
  auto gone = queue_message(config_dir(), "acct_gone", "Gone", "Orphan", {"a@example.test"}, "x", false, kStart);
  ASSERT_TRUE(gone.ok());
  SendReport report = send_all(*state_, events_, options_);
  EXPECT_EQ(report, (SendReport{0, 1, 0, {}}));
  // There is no problem line to quote, so nothing follows the dash.
  EXPECT_EQ(json::compact(events_named(kActivityEvent).back().payload),
            "{\"kind\":\"send\",\"running\":false,\"summary\":\"Sent 0, 1 still waiting \u2014 \",\"outbox\":1}");
  std::vector<StoredEntry> stored = stored_outbox(config_dir());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].meta.last_error, "that account no longer exists");
  // Each part of this test empties the outbox, so the counts of the next part concern its own
  // entry alone.
  ASSERT_TRUE(delete_outbox_entry(config_dir(), gone->id).ok());

  // A paused account: waiting, schedule untouched.
  Account paused = account_;
  paused.paused = true;
  paused = sync_testing::save_account(config_dir(), paused, password_);
  Queued waiting = queue("Paused");
  EXPECT_EQ(send_all(*state_, events_, options_), (SendReport{0, 0, 1, {}}));
  // Compares the whole entry, so a changed attempt count or due time would show.
  EXPECT_EQ(load_outbox(config_dir()), std::vector<Queued>{waiting});
  paused.paused = false;
  account_ = sync_testing::save_account(config_dir(), paused, password_);
  ASSERT_TRUE(delete_outbox_entry(config_dir(), waiting.id).ok());

  // A message that is not valid Base64: moved aside, logged and counted.
  Queued damaged = queue("Damaged");
  // Replaces the message but keeps the entry's own data, so the entry can be read and just its
  // content is unusable.
  ASSERT_TRUE(write_outbox_entry(config_dir(), {damaged, "not base64!"}).ok());
  report = send_all(*state_, events_, options_);
  EXPECT_EQ(report.failed, 1u);
  EXPECT_EQ(report.problems,
            std::vector<std::string>{account_.name +
                                     ": this queued message is damaged and cannot be sent, so it was moved to "
                                     "outbox/damaged"});
  EXPECT_TRUE(load_outbox(config_dir()).empty());
  // The file keeps its id as its name, so the damaged message can still be found.
  EXPECT_TRUE(std::filesystem::exists(outbox_folder(config_dir()) / "damaged" / (damaged.id + ".json")));
  EXPECT_EQ(log_count_starting(config_dir(), "Moved an unreadable outbox entry aside: "), 1);
  EXPECT_TRUE(captured().empty());
}

TEST_F(SendPassTest, AnEntryAnotherPassHoldsWaits) {
  Queued held = queue("Held");
  // The claim lives until the end of the test, so the pass meets an entry that is taken; it
  // reports it as waiting and not as a failure.
  Result<OutboxClaim> claim = claim_outbox_entry(config_dir(), held.id);
  ASSERT_TRUE(claim.ok());
  EXPECT_EQ(send_all(*state_, events_, options_), (SendReport{0, 0, 1, {}}));
  EXPECT_TRUE(captured().empty());
}

TEST_F(SendPassTest, TwoRacingPassesDeliverFiftyMessagesOnceEach) {
  // No server folders: the race is about the outbox, not Sent copies.
  account_.incoming.kind = IncomingKind::pop3;
  account_ = sync_testing::save_account(config_dir(), account_, password_);
  constexpr int kMessages = 50;
  for (int n = 0; n < kMessages; ++n) queue("race-" + std::to_string(n));

  // The two states do not share the guard that makes passes wait for each other, so both passes
  // really run over the same entries.
  auto other = sync_testing::new_state(config_dir());  // the other program: its own state, same files
  SendReport first, second;
  CollectingEventSink other_events;
  std::thread a([&] { first = run_send_pass(*state_, events_, false, options_); });
  std::thread b([&] { second = run_send_pass(*other, other_events, false, options_); });
  a.join();
  b.join();

  // How the passes divide the work is left open; only the sum is fixed.
  EXPECT_EQ(first.sent + second.sent, static_cast<std::uint64_t>(kMessages));
  EXPECT_EQ(first.failed + second.failed, 0u);
  std::vector<peers::CapturedMessage> sent = captured();
  EXPECT_EQ(sent.size(), static_cast<std::size_t>(kMessages));
  std::set<std::string> subjects;
  for (const auto& message : sent) {
    auto at = message.data.find("Subject: ");
    // Cuts from the start of the Subject header to the end of its line. Fifty deliveries with
    // fifty different subjects mean that no message was doubled and none was lost.
    subjects.insert(message.data.substr(at, message.data.find("\r\n", at) - at));
  }
  EXPECT_EQ(subjects.size(), static_cast<std::size_t>(kMessages));
  EXPECT_TRUE(load_outbox(config_dir()).empty());
}

TEST_F(SendPassTest, PassesOnOneStateWaitForEachOtherAndTheIdleOnlyPassSkips) {
  queue("Guarded");
  // Holds the guard a running pass would hold, so the test decides when the next pass may begin.
  std::optional<std::unique_lock<std::mutex>> running = hold_send_passes(*state_);
  // No value means that no pass ran, unlike a report of zeros, which means that one ran and found
  // nothing. A skipped pass emits no events either.
  EXPECT_EQ(run_send_pass_if_idle(*state_, events_, false, options_), std::nullopt);
  EXPECT_TRUE(events_.events().empty());

  // Another program's state is not held up.
  auto other = sync_testing::new_state(other_.path() / "config");
  EXPECT_EQ(run_send_pass_if_idle(*other, events_, false, options_), (SendReport{0, 0, 0, {}}));

  SendReport waited;
  std::thread pass([&] { waited = send_all(*state_, events_, options_); });
  // Time enough for a pass that did not wait to deliver the message.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(captured().empty());
  // Must come before the join: the thread waits for this guard, and joining first would block for
  // good.
  running.reset();
  pass.join();
  EXPECT_EQ(waited, (SendReport{1, 0, 0, {}}));
  EXPECT_EQ(run_send_pass_if_idle(*state_, events_, false, options_), (SendReport{0, 0, 0, {}}));
}

// Messages queued while a pass runs: the first owes one pass after it, the
// rest find that pass already waiting, and it delivers them all.
TEST_F(SendPassTest, MessagesQueuedDuringAPassWaitForOneFurtherPassTogether) {
  std::optional<std::unique_lock<std::mutex>> running = hold_send_passes(*state_);
  // The first claim succeeds and makes the caller responsible for running the follow-up pass.
  ASSERT_TRUE(claim_follow_up_pass(*state_));
  for (int n = 0; n < 20; ++n) {
    queue("flood-" + std::to_string(n));
    // Each message is queued before the claim is refused, so the pass that is still waiting will
    // find it in the outbox.
    EXPECT_FALSE(claim_follow_up_pass(*state_)) << "a second pass was owed while one waits";
  }
  SendReport delivered;
  std::thread follow_up([&] { delivered = run_follow_up_pass(*state_, events_, options_); });
  // Lets the follow-up pass begin; by now the outbox holds all 20 messages.
  running.reset();
  follow_up.join();
  EXPECT_EQ(delivered.sent, 20u);
  EXPECT_EQ(captured().size(), 20u);
  // Once that pass has begun, a message queued needs a pass of its own.
  EXPECT_TRUE(claim_follow_up_pass(*state_));
}

TEST(SendSummary, CountsMakeTheText) {
  EXPECT_EQ(send_summary({2, 0, 0, {}}), "Sent 2");
  // Entries that merely wait give no summary at all, which is why such a pass ends with an event
  // without one.
  EXPECT_EQ(send_summary({0, 0, 3, {}}), std::nullopt);
  // The number still waiting is the failed count, 2, since those messages stay in the outbox; only
  // the first problem is quoted.
  EXPECT_EQ(send_summary({1, 2, 0, {"A: first", "B: second"}}), "Sent 1, 2 still waiting \u2014 A: first");
  EXPECT_EQ(send_summary({0, 1, 0, {}}), "Sent 0, 1 still waiting \u2014 ");
}

}  // namespace
}  // namespace tovra::pass_testing
