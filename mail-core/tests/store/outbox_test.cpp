// The outbox on a real configuration directory: queueing, listing, the retry
// schedule under a fixed clock, hostile ids, damaged entries and claims.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "common/json.hpp"
#include "common/base64.hpp"
#include "store/outbox.hpp"
#include "store/outbox_accepted.hpp"
#include "store/outbox_json.hpp"
#include "store/seal.hpp"
#include "store/sealing_key.hpp"
#include "store_test_helpers.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::IsolatedHome;
using testing::read_file;
using testing::write_file;

// Runs the outbox functions against real files in an isolated home, with the time passed in as a
// number so that each expected date can be computed exactly. An entry is queued as a sealed file,
// listed, claimed by a send pass, and then rewritten after a failure, deleted, set aside as
// damaged, or accepted. The tests check the returned value and also what is on disk afterwards,
// since separate processes share the outbox only through that folder. Error sentences are compared
// in full where callers get a fixed one.
constexpr std::int64_t kNow = 1'800'000'000;

// Each test gets a new fixture and so its own home; dir is initialised from home and folder from
// dir, so the members must stay in this order.
class Outbox : public ::testing::Test {
 protected:
  IsolatedHome home;
  fs::path dir = home.config_dir();
  fs::path folder = dir / "outbox";

  // A failed queueing is reported here but does not stop the test: the caller then gets an empty
  // Queued, whose id matches no file.
  Queued queue(std::int64_t at, std::string subject = "Hello") {
    auto queued = queue_message(dir, "acct_1", "Work", subject, {"a@example.test", "b@example.test"},
                                "Subject: Hello\r\n\r\nBody\r\n", false, at);
    EXPECT_TRUE(queued.ok()) << queued.error();
    return queued.ok() ? *queued : Queued{};
  }
  // Builds an entry in memory only. Tests serialize it themselves to put an unsealed file in the
  // folder, or hand it to write_outbox_entry.
  Entry plain_entry(std::string id, std::int64_t queued_at) {
    Entry entry;
    entry.meta.id = std::move(id);
    entry.meta.account_id = "acct_1";
    entry.meta.queued_at = queued_at;
    entry.meta.next_attempt_at = queued_at;
    entry.raw = base64_encode("raw message");
    return entry;
  }
  // Keeps the order load_outbox returns, so comparing the result checks sorting as well as
  // membership.
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const Queued& q : load_outbox(dir)) ids.push_back(q.id);
    return ids;
  }
  std::string log_text() const { return testing::log_text(dir); }
};

TEST_F(Outbox, QueueingCreatesASealedEntryDueAtOnce) {
  EXPECT_TRUE(load_outbox(dir).empty()) << "no folder: nothing listed";
  // The byte \xff is not valid UTF-8, so the body survives the JSON file only because raw is kept
  // as base64.
  auto queued = queue_message(dir, "acct_1", "Work", "Hi", {"x@example.test"}, "raw\xff bytes", true, kNow);
  ASSERT_TRUE(queued.ok()) << queued.error();
  EXPECT_TRUE(queued->id.starts_with("out_"));
  EXPECT_EQ(queued->queued_at, kNow);
  EXPECT_EQ(queued->next_attempt_at, kNow);
  EXPECT_EQ(queued->attempts, 0u);
  EXPECT_FALSE(queued->stalled);
  EXPECT_TRUE(queued->automatic);

  const fs::path path = folder / (queued->id + ".json");
  const std::string bytes = read_file(path);
  // The envelope's head is compared byte for byte, including spaces and line breaks; a change of
  // layout fails here even if the entry still reads back.
  EXPECT_TRUE(bytes.starts_with("{\n  \"app\": \"tovra-email-outbox\",\n  \"version\": 1,\n  \"enc\": \""));
  // The recipient must not be readable in the file: the metadata is sealed along with the message.
  EXPECT_EQ(bytes.find("x@example.test"), std::string::npos);
  auto entry = read_outbox_entry(path);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->meta, *queued);
  EXPECT_EQ(base64_decode(entry->raw).value(), "raw\xff bytes");
  EXPECT_EQ(load_outbox(dir), std::vector<Queued>{*queued});
}

// Entries are queued out of order, so the expected list can only come from sorting by queued_at
// and not from the order of creation.
TEST_F(Outbox, ListingReadsOnlyEntryFilesOldestFirst) {
  const Queued late = queue(kNow + 300);
  const Queued early = queue(kNow + 100);
  const Queued middle = queue(kNow + 200);
  // This copy and the next hold a perfectly readable entry; only their names, .json.tmp and .JSON,
  // keep them out of both the list and the damaged count.
  write_file(folder / "b.json.tmp", read_file(folder / (late.id + ".json")));
  write_file(folder / "c.JSON", read_file(folder / (late.id + ".json")));
  write_file(folder / "d.json", "{ not an entry");
  write_file(folder / "e.txt", "hello");
  // Plain, unsealed entries are listed; an entry without queued_at is not;
  // one without the optional keys gets their defaults; raw is not decoded.
  write_file(folder / "out_1000a.json", json::compact(serialize_entry(plain_entry("out_1000a", kNow))));
  write_file(folder / "out_1000b.json",
             R"({"meta":{"id":"out_1000b","account_id":"acct_1"},"raw":"QQ=="})");
  write_file(folder / "out_1000c.json",
             R"({"meta":{"id":"out_1000c","account_id":"acct_1","queued_at":5},"raw":"not base64!"})");
  fs::create_directories(folder / "damaged");
  // A readable entry under a name that is no id: no command could reach it.
  write_file(folder / "out_1.json", json::compact(serialize_entry(plain_entry("out_1", kNow))));
  write_file(folder / "note.json", read_file(folder / (late.id + ".json")));

  // By queued_at the order is 5, kNow, kNow + 100, kNow + 200, kNow + 300. The entry with the
  // undecodable raw comes first, because listing looks at the metadata alone.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"out_1000c", "out_1000a", early.id, middle.id, late.id}));
  EXPECT_EQ(count_damaged_outbox_entries(dir), 4u) << "d.json, out_1000b.json, out_1.json and note.json";
  // Index 0 is out_1000c, the oldest, whose metadata has just three keys.
  const Queued defaults = load_outbox(dir)[0];
  EXPECT_EQ(defaults.account_name, "");
  EXPECT_TRUE(defaults.to.empty());
  EXPECT_EQ(defaults.attempts, 0u);
  EXPECT_EQ(defaults.next_attempt_at, 0);
  EXPECT_FALSE(defaults.stalled);
  EXPECT_FALSE(defaults.automatic);
  EXPECT_TRUE(fs::exists(folder / "d.json")) << "unreadable files stay untouched by listing";
}

// Five entries share one queued_at, so neither file names nor the listing may use the time as a
// unique key. Their order among themselves is left open; only the older sixth has a fixed place.
TEST_F(Outbox, EntriesQueuedInOneSecondAreAllListed) {
  for (int i = 0; i < 5; ++i) queue(kNow);
  queue(kNow - 1);
  auto listed = load_outbox(dir);
  ASSERT_EQ(listed.size(), 6u);
  EXPECT_EQ(listed[0].queued_at, kNow - 1);
}

TEST_F(Outbox, RetrySchedule) {
  const std::string id = queue(kNow).id;
  struct Step {
    std::int64_t wait;
    bool stalled;
  };
  // The wait doubles from 120 seconds and stops growing at 960. The fifth failure is the first to
  // stall the entry; later ones still count and still move next_attempt_at.
  const Step steps[] = {{120, false}, {240, false}, {480, false}, {960, false}, {960, true}, {960, true}};
  std::int64_t now = kNow;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    // Moving the clock on by 1000 each time shows that the wait is counted from the failure and
    // not from the earlier due time: failure 2 gives kNow + 2000 + 240.
    now += 1000;
    auto failed = record_send_failure(dir, id, "refused " + std::to_string(i + 1), now);
    ASSERT_TRUE(failed.ok()) << failed.error();
    SCOPED_TRACE("failure " + std::to_string(i + 1));
    EXPECT_EQ(failed->attempts, i + 1);
    EXPECT_EQ(failed->next_attempt_at, now + steps[i].wait);
    EXPECT_EQ(failed->stalled, steps[i].stalled);
    EXPECT_EQ(failed->last_error, "refused " + std::to_string(i + 1));
    EXPECT_EQ(load_outbox(dir)[0], *failed) << "the change is on disk";
  }

  // After six steps now is kNow + 6000, so the reset entry is due at kNow + 6005, at once and
  // without a wait.
  auto reset = reset_queued_entry(dir, id, now + 5);
  ASSERT_TRUE(reset.ok()) << reset.error();
  EXPECT_EQ(reset->attempts, 0u);
  EXPECT_FALSE(reset->stalled);
  EXPECT_EQ(reset->last_error, "");
  EXPECT_EQ(reset->next_attempt_at, now + 5);
  EXPECT_EQ(reset->queued_at, kNow) << "other fields are kept";
  EXPECT_EQ(reset->to, (std::vector<std::string>{"a@example.test", "b@example.test"}));

  // The count restarted at zero, so this failure is number 1 again and waits 120 seconds, not 960.
  auto again = record_send_failure(dir, id, "again", now + 10);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->next_attempt_at, now + 10 + 120);
  EXPECT_EQ(base64_decode(read_outbox_entry(folder / (id + ".json"))->raw).value(),
            "Subject: Hello\r\n\r\nBody\r\n")
      << "raw passes through every rewrite";
}

// An unsealed entry is accepted as input, but a rewrite puts out the sealed form, so it does not
// stay plain once its state changes.
TEST_F(Outbox, PlainEntryIsSealedByItsFirstRewrite) {
  write_file(folder / "out_1000a.json", json::compact(serialize_entry(plain_entry("out_1000a", kNow))));
  ASSERT_TRUE(record_send_failure(dir, "out_1000a", "no route", kNow).ok());
  auto envelope = deserialize_sealed(read_file(folder / "out_1000a.json"));
  ASSERT_TRUE(envelope.ok());
  EXPECT_EQ(envelope->app, "tovra-email-outbox");
}

TEST_F(Outbox, GoneEntries) {
  const std::string id = queue(kNow).id;
  ASSERT_TRUE(delete_outbox_entry(dir, id).ok());
  EXPECT_TRUE(load_outbox(dir).empty());
  // The folder must be wholly empty: a claim or temporary file that outlived its entry would be
  // reported here by name.
  for (const auto& entry : fs::directory_iterator(folder)) ADD_FAILURE() << "left behind: " << entry.path();

  // Changing a missing entry is an error, while deleting it again succeeds, so a caller may repeat
  // a delete but learns when a rewrite had nothing to act on.
  EXPECT_EQ(reset_queued_entry(dir, id, kNow).error(), "that message is no longer in the outbox");
  EXPECT_EQ(record_send_failure(dir, id, "x", kNow).error(), "that message is no longer in the outbox");
  EXPECT_TRUE(delete_outbox_entry(dir, id).ok()) << "a missing file counts as removed";
  EXPECT_FALSE(fs::exists(folder / (id + ".json"))) << "a failed rewrite writes nothing";

  // With the folder itself gone the sentence stays the same, and the refused rewrites must not
  // create the folder again.
  fs::remove_all(folder);
  EXPECT_EQ(reset_queued_entry(dir, id, kNow).error(), "that message is no longer in the outbox")
      << "before anything was ever queued";
  EXPECT_EQ(record_send_failure(dir, id, "x", kNow).error(), "that message is no longer in the outbox");
  EXPECT_FALSE(fs::exists(folder));
}

// Every function that takes an id has to refuse it before building a path. The ids try parent
// folders, an absolute path, an empty text, a wrong prefix and wrong letter case.
TEST_F(Outbox, HostileIdsNeverBecomeFileNames) {
  // The key is made first, so a missing key cannot be the cause of a refusal below.
  ASSERT_TRUE(ensure_sealing_key(dir).ok());
  write_file(dir / "accounts.json", "precious");
  write_file(folder / "keep.json", "also precious");
  // "keep" names a file that does exist as keep.json, so its refusal must come from the form of
  // the id and not from a failed lookup.
  const char* ids[] = {"../accounts", "out_1abcd/../../accounts", "/tmp/x", "", "keep", "out_..", "OUT_1abcd"};
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    const std::string sentence = "\"" + std::string(id) + "\" is not an outbox message id";
    EXPECT_EQ(outbox_entry_path(dir, id).error(), sentence);
    EXPECT_EQ(reset_queued_entry(dir, id, kNow).error(), sentence);
    EXPECT_EQ(record_send_failure(dir, id, "x", kNow).error(), sentence);
    EXPECT_EQ(delete_outbox_entry(dir, id).error(), sentence);
    EXPECT_EQ(claim_outbox_entry(dir, id).error(), sentence);
    EXPECT_EQ(set_aside_outbox_entry(dir, id, "x").error(), sentence);
    EXPECT_EQ(write_outbox_entry(dir, plain_entry(id, kNow)).error(), sentence);
  }
  EXPECT_EQ(read_file(dir / "accounts.json"), "precious");
  EXPECT_EQ(read_file(folder / "keep.json"), "also precious");
}

TEST_F(Outbox, DamagedEntryIsMovedAsideAndLogged) {
  const std::string id = queue(kNow).id;
  const fs::path path = folder / (id + ".json");
  // The header is the right one and the JSON is valid; only the sealed part cannot be opened. The
  // file is therefore recognised as an entry and still yields nothing.
  write_file(path, "{\"app\":\"tovra-email-outbox\",\"version\":1,\"enc\":\"AAAA\"}");
  EXPECT_FALSE(read_outbox_entry(path).has_value());

  // The result has three outcomes: an error, a path where the file now lies, or success with no
  // path when there was nothing to move.
  auto aside = set_aside_outbox_entry(dir, id, "the outbox file is damaged");
  ASSERT_TRUE(aside.ok()) << aside.error();
  ASSERT_TRUE(aside->has_value());
  EXPECT_EQ(**aside, folder / "damaged" / (id + ".json"));
  // The bytes are moved as they were, so the damaged file can still be examined later.
  EXPECT_EQ(read_file(**aside), "{\"app\":\"tovra-email-outbox\",\"version\":1,\"enc\":\"AAAA\"}");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_NE(log_text().find("Moved an unreadable outbox entry aside: " + (**aside).string() +
                            " (the outbox file is damaged)"),
            std::string::npos)
      << log_text();
  EXPECT_TRUE(load_outbox(dir).empty());

  // The first call already moved the file, so this is the success without a path; a pass that
  // comes second need not treat it as a failure.
  auto gone = set_aside_outbox_entry(dir, id, "again");
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());

  // A second damaged entry of the same name does not replace the first.
  write_file(path, "junk");
  auto second = set_aside_outbox_entry(dir, id, "junk");
  ASSERT_TRUE(second.ok() && second->has_value());
  // Only a different path is asked for, not a particular name; the first file keeps its place.
  EXPECT_NE(**second, **aside);
  EXPECT_EQ(read_file(**second), "junk");
}

// Without the key an intact entry looks the same as a damaged one. Moving it aside would take good
// mail out of the queue, so set_aside_outbox_entry refuses and the entry can be read again once
// the key is back.
TEST_F(Outbox, WithoutTheKeySealedEntriesStayInPlace) {
  const std::string id = queue(kNow).id;
  const fs::path path = folder / (id + ".json");
  // The key lies in the data folder, apart from the configuration folder that holds the outbox, so
  // either can be lost without the other.
  fs::remove(home.data_dir() / "com.marrowtek.tovramail" / "sealing.key");
  EXPECT_FALSE(read_outbox_entry(path).has_value()) << "unreadable without its key";
  auto refused = set_aside_outbox_entry(dir, id, "could not decrypt");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("sealing key"), std::string::npos) << refused.error();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(fs::exists(folder / "damaged"));
  // A rewrite has to read the entry first, so it fails as well, and its error tells the user what
  // to do.
  auto failed = record_send_failure(dir, id, "x", kNow);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("restore the key file"), std::string::npos) << failed.error();
}

// A second claim must fail even in the same process. POSIX record locks alone would not give this,
// since they do not conflict within one process.
TEST_F(Outbox, ClaimIsExclusiveWithinOneProgram) {
  const std::string id = queue(kNow).id;
  auto first = claim_outbox_entry(dir, id);
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = claim_outbox_entry(dir, id);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "that message is already being sent by another send pass");
  // The holder may still record a failure while it holds the claim.
  EXPECT_TRUE(record_send_failure(dir, id, "busy", kNow).ok());
  { OutboxClaim released = std::move(first).value(); }
  // The claim moved into the block above ended at its closing brace, so the entry is free again.
  EXPECT_TRUE(claim_outbox_entry(dir, id).ok());
}

TEST_F(Outbox, ClaimHeldByAnotherProcess) {
  const std::string id = queue(kNow).id;
  // Two pipes set the order: the child reports on claimed once it has tried, and waits on release
  // until the parent has made its own attempt.
  int claimed[2];
  int release[2];
  ASSERT_EQ(::pipe(claimed), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, which runs no destructors and no test teardown. Its claim
  // therefore ends with the process, as it would for a send pass that was killed.
  if (child == 0) {
    auto claim = claim_outbox_entry(dir, id);
    char byte = claim.ok() ? 'y' : 'n';
    if (::write(claimed[1], &byte, 1) != 1) ::_exit(2);
    if (::read(release[0], &byte, 1) != 1) ::_exit(3);
    ::_exit(claim.ok() ? 0 : 1);
  }
  char byte = 0;
  // Blocks until the child holds the claim; without this wait the parent could claim first and the
  // test would depend on timing.
  ASSERT_EQ(::read(claimed[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');

  auto refused = claim_outbox_entry(dir, id);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "that message is already being sent by another send pass");

  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  // Waiting for the exit comes before the last claim, because the entry is sure to be free only
  // once the child is gone.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {claimed[0], claimed[1], release[0], release[1]}) ::close(fd);

  EXPECT_TRUE(claim_outbox_entry(dir, id).ok()) << "released when the other process let go";
}

// Covers a pass that listed the entry, then reached it after another pass had delivered it: the
// claim has to check that the file is still there, or the message would go out twice.
TEST_F(Outbox, DeliveredEntryCannotBeClaimedAgain) {
  const std::string id = queue(kNow).id;
  {
    auto claim = claim_outbox_entry(dir, id);
    ASSERT_TRUE(claim.ok());
    ASSERT_TRUE(delete_outbox_entry(dir, id).ok());  // delivered while held
  }
  // The first claim ended with the block, so the refusal is for the missing entry and not for a
  // busy one.
  auto late = claim_outbox_entry(dir, id);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "that message is no longer in the outbox");
}

// The record a send pass makes when the server accepts a letter: the entry
// is no longer queued either way; with a copy in Sent to file it waits,
// whole and claimed by that pass, until the copy is filed.
TEST_F(Outbox, AcceptedEntriesLeaveTheOutbox) {
  const Queued copied = queue(kNow, "Copied");
  const Queued plain = queue(kNow + 1, "Plain");
  const std::optional<Entry> before = read_outbox_entry(folder / (copied.id + ".json"));
  ASSERT_TRUE(before.has_value());
  // The claim is a temporary that ends with this statement, so it does not stand in the way of
  // accept_outbox_entry below.
  ASSERT_TRUE(claim_outbox_entry(dir, copied.id).ok());

  // True means a copy is still to be filed: the result carries the claim on the waiting record.
  // With false, as for the plain entry, the file is just removed and the result is empty.
  auto held = accept_outbox_entry(dir, copied.id, true);
  ASSERT_TRUE(held.ok()) << held.error();
  ASSERT_TRUE(held->has_value());
  auto removed = accept_outbox_entry(dir, plain.id, false);
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_FALSE(removed->has_value());

  EXPECT_TRUE(load_outbox(dir).empty());
  EXPECT_EQ(accepted_outbox_ids(dir), std::vector<std::string>{copied.id});
  EXPECT_EQ(read_accepted_entry(dir, copied.id), before);
  // held is still alive here, which is why the record shows as busy; after the reset below the
  // same call finds it gone.
  EXPECT_EQ(claim_accepted_entry(dir, copied.id).error(), "that message is already being sent by another send pass");
  EXPECT_EQ(accept_outbox_entry(dir, plain.id, true).error(), "that message is no longer in the outbox");
  EXPECT_EQ(claim_outbox_entry(dir, copied.id).error(), "that message is no longer in the outbox");

  ASSERT_TRUE(remove_accepted_entry(dir, copied.id).ok());
  // Releasing comes after removal, so no other pass can claim the record in between and file the
  // copy twice.
  held->reset();
  EXPECT_TRUE(accepted_outbox_ids(dir).empty());
  EXPECT_EQ(claim_accepted_entry(dir, copied.id).error(), "that message is no longer in the outbox");
  EXPECT_TRUE(fs::is_empty(folder / "accepted"));
  // An orderly finish leaves nothing to sweep, so the count of 1 further down belongs to the
  // planted claim file alone.
  EXPECT_EQ(sweep_outbox_leftovers(dir), 0u);
  // The claim a pass killed as it forgot the record left goes at the next pass.
  write_file(folder / "accepted" / (copied.id + ".claim"), "");
  EXPECT_EQ(sweep_outbox_leftovers(dir), 1u);
  EXPECT_TRUE(fs::is_empty(folder / "accepted"));
  EXPECT_TRUE(fs::is_empty(folder) || std::distance(fs::directory_iterator(folder), fs::directory_iterator()) == 1)
      << "nothing beside the accepted folder";
}

// The same schedule without files: 120 doubled three times is 960 for the fourth attempt, and
// attempt 40 stays at that limit instead of doubling 39 times.
TEST(OutboxSchedule, DelaysAndStall) {
  EXPECT_EQ(retry_delay_seconds(1), 120);
  EXPECT_EQ(retry_delay_seconds(4), 960);
  EXPECT_EQ(retry_delay_seconds(40), 960);
  Queued meta;
  meta.attempts = UINT32_MAX;
  apply_send_failure(meta, "x", 10);
  EXPECT_EQ(meta.attempts, UINT32_MAX) << "the count stops instead of wrapping to zero";
  EXPECT_TRUE(meta.stalled);
}

}  // namespace
}  // namespace tovra
