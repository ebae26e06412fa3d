// The outbox and automatic-reply commands through the dispatcher: listing,
// discarding (hostile ids touch nothing outside the outbox), re-arming a
// message the send pass gave up on until the capture server gets it, and
// forgetting whom an account answered.

#include <gtest/gtest.h>

#include "desktop_fixture.hpp"
#include "engine/cache/auto_replied.hpp"
#include "engine/cache/cache_fixture.hpp"
#include "mail_peers.hpp"
#include "store/log.hpp"
#include "store/outbox.hpp"
#include "store/outbox_json.hpp"

namespace tovra::desktop::test {
namespace {

namespace fs = std::filesystem;
using sync_testing::log_lines;
using tovra::testing::read_file;
using tovra::testing::write_file;

// Entries are queued straight through the store, not through the dispatcher, so what each test
// starts from does not depend on the commands it checks.
class OutboxCommandsTest : public DesktopTest {
 protected:
  OutboxCommandsTest() : DesktopTest(peer_options()) {}

  Queued queue(const std::string& subject, std::int64_t at, const std::string& account_id = "acct_1") {
    const std::string raw = "From: <" + shared_mail_user().address + ">\r\nTo: friend@example.test\r\nSubject: " +
                            subject + "\r\nMessage-ID: <" + subject + "@example.test>\r\n\r\nHello\r\n";
    return queue_message(config_dir(), account_id, "Work", subject, {"friend@example.test"}, raw, false, at).value();
  }
  fs::path outbox() const { return outbox_folder(config_dir()); }
  // Keeps the order it is given, so comparing with the command's answer checks order, count and
  // contents at once.
  json::Value listed(const std::vector<Queued>& entries) {
    json::Value list = json::Value::array();
    for (const Queued& entry : entries) list.push_back(serialize_queued(entry));
    return list;
  }
};

TEST_F(OutboxCommandsTest, TheListIsEveryReadableEntryOldestFirst) {
  EXPECT_EQ(call("list_outbox"), ok(json::Value::array()));  // no outbox folder yet
  // Queued in the reverse of the expected order: an answer in order of queueing would put 2000
  // before 1000 and fail.
  const Queued later = queue("Later", 2000);
  const Queued earlier = queue("Earlier", 1000);
  // Two ways of being no entry: a name that looks right over unreadable contents, and a file whose
  // name does not fit at all.
  write_file(outbox() / "out_1234567890abcd.json", "not an entry");
  write_file(outbox() / "notes.txt", "not an entry either");

  Answer answer = call("list_outbox");
  EXPECT_EQ(answer, ok(listed({earlier, later})));
  // The expected list is built with serialize_queued, so it would follow along if that function
  // gained or lost a field. The fixed count catches such a change.
  EXPECT_EQ(answer.value[0].size(), 11u);
  // Holds the order of the keys too: sorted by name, "attempts" would come before "id".
  EXPECT_EQ(answer.value[0].begin().key(), "id");
  EXPECT_EQ(answer.value[0].find("raw"), answer.value[0].end());  // the message never leaves the back end
}

TEST_F(OutboxCommandsTest, CancelRemovesTheEntryAndAnIdThatIsNoEntryTouchesNothing) {
  const Queued waiting = queue("Waiting", 1000);
  EXPECT_EQ(call("cancel_queued", {{"id", waiting.id}}), ok(nullptr));
  EXPECT_EQ(call("list_outbox"), ok(json::Value::array()));
  EXPECT_EQ(log_lines(config_dir()).back(), "Cancelled queued message " + waiting.id);
  EXPECT_EQ(call("cancel_queued", {{"id", waiting.id}}), ok(nullptr));  // gone already: done

  // Files beside and above the outbox, named as the hostile ids would reach them.
  const Queued kept = queue("Kept", 1000);
  // The names allow for ".json" being appended to an id: "../victim" would land on victim.json
  // here, and "../accounts.json" on accounts.json.json.
  write_file(config_dir() / "victim.json", "keep me");
  write_file(config_dir() / "accounts.json.json", "keep me");
  const fs::path outside = home_.root() / "outside.json";
  write_file(outside, "keep me");
  // Covers climbing paths, bare dots, an empty id, absolute paths (joining one to a folder with
  // std::filesystem drops the folder), climbs that begin like a real id, and Windows separators
  // and drive prefixes.
  const std::vector<std::string> hostile = {"../victim",          "../accounts.json", "..", ".", "", "/etc/passwd",
                                            outside.string(),      "out_1/../../victim", kept.id + "/..",
                                            "..\\victim", "C:victim"};
  for (const std::string& id : hostile) {
    // Ids that name nothing are answered like a finished cancel, so the answer does not tell
    // whether a file was removed. Only the checks after the loop show that.
    EXPECT_EQ(call("cancel_queued", {{"id", id}}), ok(nullptr)) << id;
  }
  EXPECT_EQ(read_file(config_dir() / "victim.json"), "keep me");
  EXPECT_EQ(read_file(config_dir() / "accounts.json.json"), "keep me");
  EXPECT_EQ(read_file(outside), "keep me");
  EXPECT_EQ(load_outbox(config_dir()), std::vector<Queued>{kept});
}

TEST_F(OutboxCommandsTest, AMessageBeingSentIsNotDiscardedUnderTheSendPass) {
  const Queued sending = queue("Sending", 1000);
  // Takes the entry as a send pass would. The result stays in a named variable, so it is still
  // there when the cancel is tried.
  auto claim = claim_outbox_entry(config_dir(), sending.id);
  ASSERT_TRUE(claim.ok()) << claim.error();
  // A missing entry counts as cancelled, but a claimed one must be an error: the message may still
  // go out, and the user must not be told it was discarded.
  EXPECT_EQ(call("cancel_queued", {{"id", sending.id}}),
            error("that message is already being sent by another send pass"));
  EXPECT_EQ(load_outbox(config_dir()), std::vector<Queued>{sending});
}

TEST_F(OutboxCommandsTest, ADamagedEntryIsNotListedCannotBeRetriedButCanBeDiscarded) {
  const Queued readable = queue("Readable", 1000);
  const fs::path damaged = outbox() / "out_1765641600123456700abcd.json";
  // This is well-formed JSON, unlike the plain text used for damaged files elsewhere, so the entry
  // is rejected for what it holds and not for its syntax.
  write_file(damaged, "{\"app\":\"tovra-email-outbox\",\"version\":1,\"enc\":\"AAAA\"}");
  const std::string id = damaged.stem().string();
  EXPECT_EQ(call("list_outbox"), ok(listed({readable})));
  Answer retried = call("retry_queued", {{"id", id}});
  // A retry has to read the entry to reset it, so a damaged one gets the same answer as one that
  // is gone.
  EXPECT_EQ(retried, error("that message is no longer in the outbox")) << retried.value;
  // Discarding must not depend on the entry being readable, or a damaged file could not be removed
  // this way.
  EXPECT_EQ(call("cancel_queued", {{"id", id}}), ok(nullptr));
  EXPECT_FALSE(fs::exists(damaged));
}

// Damaged files are no entries of the list, but the dialog counts them with
// the folder that holds them: the outbox until the send pass has set one
// aside in the damaged folder, which exists only from then on.
TEST_F(OutboxCommandsTest, DamagedEntriesAreCountedWithTheirFolder) {
  const std::string folder = (outbox() / "damaged").string();
  EXPECT_EQ(call("outbox_damaged"), ok({{"count", 0}, {"folder", outbox().string()}}));
  const Queued readable = queue("Readable", 1000);
  write_file(outbox() / "out_1765641600123456700abcd.json", "cut off by a crash");
  EXPECT_EQ(call("outbox_damaged"), ok({{"count", 1}, {"folder", outbox().string()}}));
  write_file(outbox() / "damaged" / "out_1765641600123456700abce.json", "set aside by a pass");
  // One file still in the outbox and one set aside make 2. The folder named is the damaged one as
  // soon as it exists, although the first file is not in it.
  EXPECT_EQ(call("outbox_damaged"), ok({{"count", 2}, {"folder", folder}}));
  EXPECT_EQ(call("list_outbox"), ok(listed({readable})));
}

// The send pass gives up after five failures; a retry makes the message due
// again, and the next pass delivers it.
TEST_F(OutboxCommandsTest, ARetriedMessageGoesWithTheNextSendPass) {
  const MailUser& user = shared_mail_user();
  const Account account = sync_testing::save_account(config_dir(), peer_account(user, "Work"), user.password);
  const Queued stalled = queue("Stalled", 1000, account.id);
  // The failures are written straight to the store, which spares five failing passes. Fewer than
  // five would leave the message short of stalled.
  for (int failure = 0; failure < 5; ++failure) {
    ASSERT_TRUE(record_send_failure(config_dir(), stalled.id, "421 busy", 1000).ok());
  }
  // Shows that the pass leaves the stalled message alone, so the delivery further down can only
  // come from the retry.
  EXPECT_EQ(call("send_all").value["waiting"], 1);

  const auto before = unix_now();
  Answer answer = call("retry_queued", {{"id", stalled.id}});
  ASSERT_TRUE(answer.ok) << answer.value;
  Queued reset = deserialize_queued(answer.value.dump()).value();
  EXPECT_GE(reset.next_attempt_at, before);
  // The new due time cannot be known exactly, so it is bounded from below by the clock read before
  // the call and then copied over. Every other field must equal the entry as first queued.
  Queued expected = stalled;
  expected.next_attempt_at = reset.next_attempt_at;
  EXPECT_EQ(reset, expected);  // no attempts, no error, not stalled
  EXPECT_EQ(load_outbox(config_dir()), std::vector<Queued>{reset});
  // The log is empty for the whole test so far, which includes the send_all that passed the
  // message over.
  EXPECT_EQ(log_lines(config_dir()).size(), 0u);  // a retry logs nothing, and starts no pass

  EXPECT_EQ(call("send_all").value["sent"], 1);
  bool delivered = false;
  for (const auto& message : pass_testing::smtp_capture().messages()) {
    delivered |= message.data.find("Message-ID: <Stalled@example.test>") != std::string::npos;
  }
  EXPECT_TRUE(delivered);
  EXPECT_EQ(call("retry_queued", {{"id", stalled.id}}), error("that message is no longer in the outbox"));
}

TEST_F(OutboxCommandsTest, RetryOfAnEntryThatIsNotStalledResetsItToo) {
  const Queued tried = queue("Tried", 1000);
  // One failure of the five needed to stall: the entry has an attempt and an error to clear, yet
  // is not given up on.
  ASSERT_TRUE(record_send_failure(config_dir(), tried.id, "421 busy", 1000).ok());
  Answer answer = call("retry_queued", {{"id", tried.id}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value["attempts"], 0);
  EXPECT_EQ(answer.value["last_error"], "");
  for (const std::string id : {"../accounts", "", "out_1/../x"}) {
    // Where cancel answers such ids with success, retry reports an error, since there is no
    // message it could make due.
    EXPECT_EQ(call("retry_queued", {{"id", id}}), error("that message is no longer in the outbox")) << id;
  }
}

TEST_F(OutboxCommandsTest, ClearingAutomaticRepliesForgetsOnlyThatAccount) {
  {
    CacheConnection& cache = **state().cache.lock();
    for (const char* account : {"acct_a", "acct_b"}) {
      // Both accounts have answered the same two addresses, so clearing by address instead of by
      // account would show up in the rows of acct_b.
      ASSERT_TRUE(record_auto_reply(cache, account, "ann@example.test", 1).ok());
      ASSERT_TRUE(record_auto_reply(cache, account, "bob@example.test", 1).ok());
    }
  }
  EXPECT_EQ(call("clear_auto_replies", {{"accountId", "acct_a"}}), ok(nullptr));
  EXPECT_EQ(call("clear_auto_replies", {{"accountId", "acct_nobody"}}), ok(nullptr));
  CacheConnection& cache = **state().cache.lock();
  EXPECT_FALSE(already_auto_replied(cache, "acct_a", "ann@example.test").value());
  EXPECT_TRUE(already_auto_replied(cache, "acct_b", "ann@example.test").value());
  // Four rows were recorded and two went with acct_a. Clearing acct_nobody succeeded without
  // removing any.
  EXPECT_EQ(tovra::testing::scalar(cache, "SELECT COUNT(*) FROM auto_replied"), 2);
}

TEST_F(OutboxCommandsTest, ABrokenCacheLockIsReported) {
  try {
    // The guard is destroyed while the exception unwinds this block, and that is what marks the
    // lock as broken. Leaving the block normally would not.
    auto held = state().cache.lock();
    throw std::runtime_error("a statement failed half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(call("clear_auto_replies", {{"accountId", "acct_a"}}), error("cache unavailable"));
}

}  // namespace
}  // namespace tovra::desktop::test
