// tovramail outbox run as the built program over entries the core library
// queued the way the desktop program does: the listing, --retry, --cancel and
// the --send pass, also while another send pass runs at the same time.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "engine/passes/deliver_outbox.hpp"
#include "engine/passes/pass_options.hpp"
#include "sending_fixture.hpp"
#include "common/base64.hpp"
#include "store/outbox.hpp"
#include "store/outbox_accepted.hpp"
#include "store/seal.hpp"
#include "store/sealing_key.hpp"

namespace tovra::cli::sending_testing {
namespace {

using Json = nlohmann::json;

// Puts entries in the outbox through the core library, inside the test's own configuration folder,
// then runs the program on them. A test judges the result from three sides: the child's output,
// what is left in the outbox, and what the SMTP server captured.
class OutboxCommand : public SendingTest {
 protected:
  // The default time lies 100 seconds back, so a new entry is already due. Tests that depend on
  // the order of entries pass their own times, one second apart.
  Queued queue(const std::string& subject, std::vector<std::string> to = {"ann@example.test"}, bool automatic = false,
               std::int64_t at = unix_now() - 100) {
    // The Bcc header names somebody who is not in the recipient list. It lets the tests see that
    // delivery goes by the entry's own list and that the header is taken out before sending, which
    // arrivals() checks. The To header shows just the first recipient, so `to` must not be empty.
    const std::string raw = "From: <" + user_ + ">\r\nTo: " + to.front() +
                            "\r\nBcc: hidden@example.test\r\nSubject: " + subject + "\r\nMessage-ID: <" +
                            std::to_string(at) + "." + std::to_string(next_++) + "@example.test>\r\n\r\nBody of " +
                            subject + "\r\n";
    auto queued = queue_message(config_dir(), account_.id, account_.name, subject, to, raw, automatic, at);
    if (!queued) throw std::runtime_error("could not queue: " + queued.error());
    return *queued;
  }

  // Records the same failure several times in a row and returns the entry as the last call left
  // it; results of earlier calls are not looked at. The result starts out as an error, so a count
  // of 0 throws instead of passing for a failed entry. Two failures leave an entry that is still
  // retried, five leave one that has given up.
  Queued fail_times(const Queued& entry, int times, const std::string& error) {
    Result<Queued> after = fail(error);
    for (int n = 0; n < times; ++n) after = record_send_failure(config_dir(), entry.id, error);
    if (!after) throw std::runtime_error(after.error());
    return *after;
  }

  std::vector<Queued> outbox() const { return load_outbox(config_dir()); }

  // How many times each subject arrived from this user.
  std::map<std::string, int> arrivals() const {
    // A subject that did not arrive has no key at all, so comparing the whole map shows both that
    // the expected letters came and that no others did.
    std::map<std::string, int> count;
    for (const peers::CapturedMessage& message : captured()) {
      EXPECT_FALSE(has_header(message.data, "Bcc")) << message.data;
      ++count[header(message.data, "Subject")];
    }
    return count;
  }

  int next_ = 0;
};

TEST_F(OutboxCommand, ListingShowsEveryKindOfEntry) {
  ProgramRun empty = run({"outbox"});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "Nothing waiting.\n");
  ProgramRun empty_json = run({"--json", "outbox"});
  // Both sides are parsed first, so the order of keys and the spacing do not matter.
  EXPECT_EQ(Json::parse(empty_json.out), Json::parse(R"({"ok": true, "outbox": [], "damaged": 0, "unopened": 0})"));

  // Queue times rise by one second from entry to entry, which fixes the order of the listing. The
  // checks below rely on it: row 1 of the JSON is the busy entry, row 2 the stalled one and row 3
  // the automatic reply.
  const std::int64_t base = unix_now() - 1000;
  Queued fresh = queue("Fresh note", {"ann@example.test"}, false, base);
  Queued busy = fail_times(queue("Busy one", {"bob@example.test"}, false, base + 1), 2, "server busy");
  Queued stalled =
      fail_times(queue("Given up", {"carol@example.test", "dave@example.test"}, false, base + 2), 5, "mailbox full");
  Queued automatic = queue("", {"erin@example.test"}, true, base + 3);
  // An entry nobody can read is not listed but counted (the pass sets such
  // files aside), with one set aside before.
  tovra::testing::write_file(outbox_folder(config_dir()) / "out_10000000beef.json", "not sealed, not JSON");
  tovra::testing::write_file(outbox_folder(config_dir()) / "damaged" / "out_10000000cafe.json", "cut off");
  // A readable entry under a name that is no id is damaged too: no command could name it.
  std::filesystem::copy_file(outbox_folder(config_dir()) / (fresh.id + ".json"),
                             outbox_folder(config_dir()) / "out_1.json");

  ProgramRun text = run({"outbox"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  const std::string name = account_.name;
  // The damage count adds up two places: out_10000000beef.json and out_1.json still lie in the
  // outbox, and out_10000000cafe.json is already in the damaged folder. That makes 3 in all, 2 of
  // them waiting to be moved. The copy under out_1.json does not show up as a second "Fresh note".
  EXPECT_EQ(text.out, fresh.id + "  Fresh note  to ann@example.test\n    " + name + "\n" + busy.id +
                          "  Busy one  to bob@example.test\n    " + name +
                          " \u00B7 2 attempt(s) \u2014 server busy\n" + stalled.id +
                          "  Given up  to carol@example.test, dave@example.test\n    " + name +
                          " \u00B7 gave up after 5 tries \u2014 mailbox full\n" + automatic.id +
                          "  (no subject)  to erin@example.test\n    " + name +
                          " \u00B7 automatic reply\n\ntovramail outbox --send   to deliver them now\n"
                          "3 damaged message(s) cannot be sent; see " +
                          (outbox_folder(config_dir()) / "damaged").string() + " (2 of them are in " +
                          outbox_folder(config_dir()).string() + " until the next send moves them there)\n");

  ProgramRun json = run({"--json", "outbox"});
  ASSERT_EQ(json.exit_code, 0);
  Json listed = Json::parse(json.out);
  ASSERT_EQ(listed["outbox"].size(), 4u);
  EXPECT_EQ(listed["damaged"], 3);
  EXPECT_EQ(listed["outbox"][1]["id"], busy.id);
  EXPECT_EQ(listed["outbox"][1]["attempts"], 2);
  EXPECT_EQ(listed["outbox"][2]["stalled"], true);
  EXPECT_EQ(listed["outbox"][3]["automatic"], true);
}

// An entry sealed under another key is waiting, not nothing: it is counted
// as one that could not be opened, never as "Nothing waiting.".
TEST_F(OutboxCommand, AnEntryThatCannotBeOpenedIsCountedNeverNothingWaiting) {
  // Sealed by a program whose key this home does not have.
  SealingKey elsewhere{};
  // The value does not matter as long as it differs from this home's key.
  elsewhere.fill(7);
  // The JSON holds nothing but an id, which is enough here because the program cannot get as far
  // as reading it.
  auto sealed = seal_with_key(elsewhere, R"({"id": "out_10000000f00d"})");
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  // The file has the proper sealed form and the outbox label, so the key is the one thing wrong
  // with it. Without that form it would count as damaged, which the check for "damaged" below
  // rules out.
  tovra::testing::write_file(outbox_folder(config_dir()) / "out_10000000f00d.json",
                             serialize_sealed(Sealed{kOutboxLabel, 1, *sealed}));
  ProgramRun listed = run({"outbox"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out.find("Nothing waiting."), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("1 waiting message could not be opened (sealed with another key)"),
            std::string::npos)
      << listed.out;
  EXPECT_EQ(listed.out.find("damaged"), std::string::npos) << listed.out;
  EXPECT_EQ(Json::parse(run({"--json", "outbox"}).out)["unopened"], 1);
}

// An entry whose key is missing waits for it to come back, but a send that
// could not open it fails with the reason, never "Sent 0." and success.
TEST_F(OutboxCommand, SendFailsWithTheReasonWhileAnEntryCannotBeOpened) {
  const Queued entry = queue("Sealed here");
  const Result<std::filesystem::path> key = sealing_key_path();
  ASSERT_TRUE(key.ok()) << key.error();
  // The key's bytes are kept so that the very same key can be put back later; a newly made one
  // could not open the entry.
  const std::string kept = tovra::testing::read_file(*key);
  std::filesystem::remove(*key);
  ProgramRun sent = run({"outbox", "--send"});
  EXPECT_EQ(sent.exit_code, 1) << sent.err;
  // The reason is part of the report on standard output, and the exit code alone marks the run as
  // failed.
  EXPECT_EQ(sent.out, "Sent 0.\n  1 waiting message could not be opened: the sealing key " + key->string() +
                          " is missing\n");
  EXPECT_TRUE(captured().empty());
  EXPECT_TRUE(std::filesystem::exists(outbox_folder(config_dir()) / (entry.id + ".json")))
      << "the entry waits where it was";
  // With its key back it goes.
  tovra::testing::write_file(*key, kept);
  ProgramRun again = run({"outbox", "--send"});
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(again.out, "Sent 1.\n");
}

// The damaged folder appears only once a send sets an entry aside: until
// then the line names the folder the entry is in, and where it will go.
TEST_F(OutboxCommand, ADamagedEntryIsLookedForWhereItIs) {
  const std::filesystem::path outbox = outbox_folder(config_dir());
  const std::filesystem::path damaged = outbox / "damaged";
  tovra::testing::write_file(outbox / "out_10000000beef.json", "not sealed, not JSON");
  ASSERT_FALSE(std::filesystem::exists(damaged));

  ProgramRun before = run({"outbox"});
  ASSERT_EQ(before.exit_code, 0) << before.err;
  EXPECT_EQ(before.out, "1 damaged message(s) cannot be sent; they are in " + outbox.string() +
                            " until the next send (tovramail outbox --send) moves them to " + damaged.string() + "\n");

  // The result is not checked here, as the run only has to move the file.
  // SendSaysWhyTheOutboxCannotBeUsed covers the exit code and the text for such an entry.
  run({"outbox", "--send"});
  ASSERT_TRUE(std::filesystem::is_regular_file(damaged / "out_10000000beef.json"));
  ProgramRun after = run({"outbox"});
  EXPECT_EQ(after.out, "1 damaged message(s) cannot be sent; see " + damaged.string() + "\n");
}

// Refused ids come first and must change nothing; after them the same two entries are re-armed and
// discarded for real.
TEST_F(OutboxCommand, RetryAndDiscardCheckTheIdBeforeAnyPath) {
  Queued stalled = fail_times(queue("Given up"), 5, "mailbox full");
  Queued quiet = queue("");
  // Entries are stored as the id plus ".json" in the outbox folder, so "../accounts" taken as a
  // file name would lead to this very file. Its text is compared after the refused commands to
  // show that none of them touched it.
  const std::string accounts = tovra::testing::read_file(config_dir() / "accounts.json");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  // Exit code 2 stands for the missing confirmation and 4 for an id that names no entry. The first
  // case has both faults and expects 2, so --yes is looked for before the id is judged.
  const std::vector<Case> refused = {
      {"discard without --yes, whatever the id", {"outbox", "--cancel", "../accounts"}, 2,
       "add --yes to discard a queued message without sending it\n"},
      {"discard of a path", {"outbox", "--cancel", "../accounts", "--yes"}, 4,
       "\"../accounts\" is not an outbox message id\n"},
      {"discard of an unknown id", {"outbox", "--cancel", "out_1234abcd", "--yes"}, 4,
       "no queued message out_1234abcd\n"},
      {"retry of a path", {"outbox", "--retry", "../accounts"}, 4, "\"../accounts\" is not an outbox message id\n"},
      {"retry of an unknown id", {"outbox", "--retry", "out_1234abcd"}, 4,
       "that message is no longer in the outbox\n"},
  };
  for (const Case& c : refused) {
    ProgramRun result = run(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
  }
  EXPECT_EQ(tovra::testing::read_file(config_dir() / "accounts.json"), accounts);
  EXPECT_EQ(outbox().size(), 2u);

  // --retry and --send together only re-arm.
  ProgramRun retried = run({"outbox", "--retry", stalled.id, "--send"});
  ASSERT_EQ(retried.exit_code, 0) << retried.err;
  EXPECT_EQ(retried.out, stalled.id + " will be tried again on the next pass.\n");
  // Re-arming undoes what the five failures left: attempts go from 5 to 0, the stalled flag and
  // the error text are cleared, and the next attempt is due at once. Nothing may have been
  // captured, because --send was ignored.
  Queued rearmed = outbox()[0];
  EXPECT_EQ(rearmed.attempts, 0u);
  EXPECT_FALSE(rearmed.stalled);
  EXPECT_EQ(rearmed.last_error, "");
  EXPECT_LE(rearmed.next_attempt_at, unix_now());
  EXPECT_TRUE(captured().empty());
  ProgramRun retried_json = run({"--json", "outbox", "--retry", stalled.id});
  EXPECT_EQ(Json::parse(retried_json.out), (Json{{"ok", true}, {"retrying", stalled.id}}));

  // --cancel and --retry together only discard.
  ProgramRun discarded = run({"outbox", "--cancel", quiet.id, "--retry", stalled.id, "--yes"});
  ASSERT_EQ(discarded.exit_code, 0) << discarded.err;
  EXPECT_EQ(discarded.out, "Discarded \"\"\n");
  // This also proves that the --retry entry outlived the combined command above: discarding it now
  // could not succeed otherwise.
  ProgramRun discarded_json = run({"--json", "outbox", "--cancel", stalled.id, "--yes"});
  ASSERT_EQ(discarded_json.exit_code, 0) << discarded_json.err;
  EXPECT_EQ(Json::parse(discarded_json.out), (Json{{"cancelled", stalled.id}, {"ok", true}}));
  EXPECT_TRUE(outbox().empty());
}

// With no outbox folder yet, the answer is the same as for an unknown id, and asking must not
// create the folder.
TEST_F(OutboxCommand, RetryBeforeAnythingWasQueued) {
  ASSERT_FALSE(std::filesystem::exists(config_dir() / "outbox"));
  ProgramRun result = run({"outbox", "--retry", "out_1234abcd"});
  EXPECT_EQ(result.exit_code, 4);
  EXPECT_EQ(result.err, "that message is no longer in the outbox\n");
  EXPECT_FALSE(std::filesystem::exists(config_dir() / "outbox"));
}

TEST_F(OutboxCommand, DiscardLeavesAMessageThatIsBeingSent) {
  Queued entry = queue("In flight");
  // The claim is taken in the test process and kept until the test ends, so the child meets an
  // entry that another process holds. Letting go of it earlier would allow the discard.
  Result<OutboxClaim> claim = claim_outbox_entry(config_dir(), entry.id);
  ASSERT_TRUE(claim.ok()) << claim.error();
  ProgramRun result = run({"outbox", "--cancel", entry.id, "--yes"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "that message is already being sent by another send pass\n");
  EXPECT_EQ(outbox().size(), 1u);
}

TEST_F(OutboxCommand, SendDeliversStalledAndNotYetDueEntriesAndReportsTheRest) {
  ProgramRun nothing = run({"outbox", "--send"});
  EXPECT_EQ(nothing.exit_code, 0);
  EXPECT_EQ(nothing.out, "Sent 0.\n");

  // Of the five entries, three are sent (Due, Later, Stalled), one is set aside (Damaged) and one
  // goes on waiting (Orphan). The report, the arrivals and the outbox afterwards are each checked
  // against that split.
  const std::int64_t base = unix_now() - 1000;
  queue("Due", {"ann@example.test"}, false, base);
  // One failure puts the next attempt off, and five stop the retries. An explicit --send takes
  // both entries anyway, and the log counts them together as the 2 that had stopped.
  fail_times(queue("Later", {"bob@example.test"}, false, base + 1), 1, "server busy");
  fail_times(queue("Stalled", {"carol@example.test"}, false, base + 2), 5, "mailbox full");
  // An entry whose account was deleted, and one whose message is damaged.
  auto orphan = queue_message(config_dir(), "acct_gone", "Gone", "Orphan", {"x@example.test"}, "x", false, base + 3);
  ASSERT_TRUE(orphan.ok());
  Queued damaged = queue("Damaged", {"dave@example.test"}, false, base + 4);
  // Writes the entry again with a message that cannot be decoded. The record around it stays
  // readable, which is why the report can name the account; the damage shows only when the pass
  // gets to the message itself.
  ASSERT_TRUE(write_outbox_entry(config_dir(), Entry{damaged, "%%% not base64 %%%"}).ok());

  ProgramRun result = run({"outbox", "--send"});
  EXPECT_EQ(result.exit_code, 1);
  // The orphan appears here only in the waiting count. Its reason is stored in the entry, where
  // last_error is checked below.
  EXPECT_EQ(result.out, "Sent 3.\n  " + account_.name +
                            ": this queued message is damaged and cannot be sent, so it was moved to "
                            "outbox/damaged\n1 still waiting.\n");
  // In text mode a lone line end is left on standard error, whereas the JSON test expects nothing
  // there at all.
  EXPECT_EQ(result.err, "\n");

  EXPECT_EQ(arrivals(), (std::map<std::string, int>{{"Due", 1}, {"Later", 1}, {"Stalled", 1}}));
  std::vector<peers::CapturedMessage> sent = captured();
  for (const peers::CapturedMessage& message : sent) {
    EXPECT_EQ(message.rcpt_to.size(), 1u);  // the entry's own list; the Bcc header is not obeyed
  }
  std::vector<Queued> left = outbox();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, orphan->id);
  EXPECT_EQ(left[0].last_error, "that account no longer exists");
  EXPECT_TRUE(std::filesystem::exists(outbox_folder(config_dir()) / "damaged"));
  EXPECT_EQ(folder_messages("Sent").size(), 3u);
  const std::string log = log_text(config_dir());
  EXPECT_NE(log.find("Send now: retrying 2 message(s) that had stopped\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Sent from " + user_ + " to carol@example.test\n"), std::string::npos) << log;
}

TEST_F(OutboxCommand, SendWithJsonPrintsOneReportAndFailsWithoutASecondObject) {
  queue("Refused");
  smtp_.refuse("data", 554, "5.7.1 Message rejected");
  ProgramRun result = run({"--json", "outbox", "--send"});
  // Cleared before the first assertion, so that a failing one cannot leave the refusal in force.
  smtp_.clear_refusals();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "");
  Json report = Json::parse(result.out);  // one document: a second would not parse
  EXPECT_EQ(report["ok"], false);
  EXPECT_EQ(report["sent"], 0);
  // One entry is counted twice on purpose: it failed in this pass, and it is still waiting,
  // because a single refusal charges one attempt and does not remove it.
  EXPECT_EQ(report["failed"], 1);
  EXPECT_EQ(report["waiting"], 1);
  ASSERT_EQ(report["problems"].size(), 1u);
  const std::string problem = report["problems"][0];
  EXPECT_EQ(problem.rfind(account_.name + ": ", 0), 0u) << problem;
  std::vector<Queued> left = outbox();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].attempts, 1u);
  EXPECT_FALSE(left[0].last_error.empty());
  EXPECT_EQ(problem, account_.name + ": " + left[0].last_error);

  // A paused account's entry waits and counts as waiting.
  Account paused = account_;
  paused.paused = true;
  account_ = save(paused);
  ProgramRun waits = run({"outbox", "--send"});
  EXPECT_EQ(waits.exit_code, 0);
  EXPECT_EQ(waits.out, "Sent 0.\n1 still waiting.\n");
}

// An outbox the pass cannot fully read, or an entry it could never claim, is
// a failure that says why: never "still waiting" with exit code 0. (Made
// with things root cannot read as files either: the tests run as root.)
TEST_F(OutboxCommand, SendSaysWhyTheOutboxCannotBeUsed) {
  namespace fs = std::filesystem;
  const fs::path folder = outbox_folder(config_dir());
  const std::string dir = config_dir().string();
  struct Case {
    const char* name;
    std::function<void()> set_up;
    std::string out;
  };
  // The report names what it still can: the account when the entry itself is readable
  // (misnamed-entry), the file name when its content is not (damaged-entry), and the full path
  // when there is no file to read.
  const Case cases[] = {
      {"misnamed-entry",
       [&] {
         Queued entry = queue("Renamed");
         // Only the name changes. The content still opens, so it is the name alone that gets the
         // entry set aside.
         fs::rename(folder / (entry.id + ".json"), folder / "note.json");
       },
       "Sent 0.\n  " + account_.name +
           ": this queued message's file name is not an outbox message id, so it was moved to outbox/damaged\n"},
      {"damaged-entry",
       [&] { tovra::testing::write_file(folder / "out_20000000beef.json", "cut off by a crash"); },
       "Sent 0.\n  out_20000000beef.json: this queued message could not be read, so it was moved to "
       "outbox/damaged\n"},
      {"entry-is-a-folder",
       [&] { fs::create_directories(folder / "out_20000000cafe.json"); },
       "Sent 0.\n  could not read " + dir + "/outbox/out_20000000cafe.json: it is a folder\n"},
      {"outbox-is-a-file",
       [&] { tovra::testing::write_file(folder, "not a folder"); },
       "Sent 0.\n  could not read the outbox " + dir + "/outbox: Not a directory\n"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    // Each case starts without an outbox, and this removes it whether the case before left a
    // folder or, as the last one does, a plain file. The log lies outside this folder, so the move
    // made in the first case can still be looked up at the end.
    fs::remove_all(folder);
    t.set_up();
    ProgramRun result = run({"outbox", "--send"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, t.out);
    EXPECT_TRUE(captured().empty());
  }
  // Accounts that cannot be read are not "that account no longer exists":
  // the message is not charged an attempt, and the reason is shown.
  fs::remove_all(folder);
  queue("Waiting for its account");
  // A folder in place of the file makes reading fail even for root, while a missing file could
  // pass for having no accounts.
  fs::remove(config_dir() / "accounts.json");
  fs::create_directories(config_dir() / "accounts.json");
  ProgramRun unreadable = run({"outbox", "--send"});
  EXPECT_EQ(unreadable.exit_code, 1);
  // With the accounts unreadable, the name in this line can only come from the entry, which stores
  // it when it is queued.
  EXPECT_EQ(unreadable.out, "Sent 0.\n  " + account_.name + ": could not read " + dir +
                                "/accounts.json: it is a folder\n1 still waiting.\n");
  ASSERT_EQ(outbox().size(), 1u);
  EXPECT_EQ(outbox()[0].attempts, 0u);

  // The misnamed entry was kept, not deleted, and the move was logged.
  EXPECT_NE(log_text(config_dir()).find("Moved an unreadable outbox entry aside: " + (folder / "damaged" / "note.json").string()),
            std::string::npos)
      << log_text(config_dir());
}

TEST_F(OutboxCommand, AnEntryAnotherPassHoldsIsLeftToIt) {
  Queued held = queue("Held");
  queue("Free");
  {
    // The claim lasts as long as this block. While it is held, the child sends "Free", counts
    // "Held" as waiting without charging it an attempt, and exits with 0. The send after the block
    // finds the entry released and delivers it.
    Result<OutboxClaim> claim = claim_outbox_entry(config_dir(), held.id);
    ASSERT_TRUE(claim.ok()) << claim.error();
    ProgramRun result = run({"outbox", "--send"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Sent 1.\n1 still waiting.\n");
    EXPECT_EQ(arrivals(), (std::map<std::string, int>{{"Free", 1}}));
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_EQ(outbox()[0].attempts, 0u);
  }
  ProgramRun after = run({"outbox", "--send"});
  EXPECT_EQ(after.out, "Sent 1.\n");
  EXPECT_EQ(arrivals(), (std::map<std::string, int>{{"Free", 1}, {"Held", 1}}));
}

// A server that answers QUIT late (here never) while the send is ended, by
// kill -9 or Ctrl+C, after it accepted the letter: the next send does not
// deliver it again, and files the one copy in Sent the ended one could not.
TEST_F(OutboxCommand, ALetterTheServerAcceptedIsNotSentAgainAfterTheSendWasEnded) {
  struct Case {
    const char* name;
    int signal;
  };
  // SIGKILL gives the program no chance to clean up, while SIGINT can be handled. Both must end
  // the same way, so what prevents a second delivery has to be on disk before the signal arrives.
  const Case cases[] = {{"kill -9", SIGKILL}, {"Ctrl+C", SIGINT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string subject = std::string("Answered late, ") + c.name;
    queue(subject);
    // Both rounds use the same mailbox and server, so each one measures against the counts it
    // started with.
    const std::size_t sent_before = folder_messages("Sent").size();
    const std::size_t held_before = smtp_.quits_held();
    smtp_.hold_quit(true);
    std::atomic<pid_t> pid{-1};
    // run() returns only when the child has ended, so it gets a thread of its own; the callback
    // passes the child's process id out as soon as it is known.
    std::thread sending([&] { run({"outbox", "--send"}, [&](pid_t started) { pid = started; }); });
    // The server holds a QUIT once the program has heard its letter accepted.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Checks every 20 ms and gives up after 30 seconds, so a program that does not reach QUIT
    // fails the test instead of hanging it.
    while (smtp_.quits_held() == held_before && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Noted now but asserted only after the join and after QUIT is answered again. An ASSERT that
    // returned earlier would destroy a thread still joinable, which ends the whole test program,
    // and would leave the server holding QUITs.
    const bool held = smtp_.quits_held() > held_before;
    ::kill(pid, c.signal);
    sending.join();
    smtp_.hold_quit(false);
    ASSERT_TRUE(held) << "the program never said QUIT";

    // The entry has already left the outbox although the program was ended while waiting for the
    // answer to QUIT. What remains is the record of an accepted letter, from which the next send
    // files the missing copy.
    EXPECT_TRUE(outbox().empty());
    EXPECT_EQ(folder_messages("Sent").size(), sent_before) << "ended before its copy in Sent";
    ProgramRun again = run({"outbox", "--send"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    // Filing the copy does not count as sending, so the total stays 0.
    EXPECT_EQ(again.out, "Sent 0.\n");
    // Captured letters add up over both rounds, so only this round's subject is looked at.
    EXPECT_EQ(arrivals()[subject], 1);
    EXPECT_EQ(folder_messages("Sent").size(), sent_before + 1);
    EXPECT_TRUE(accepted_outbox_ids(config_dir()).empty());
    // By now the record of the accepted letter is gone. A third send shows that the copy is not
    // filed a second time.
    run({"outbox", "--send"});
    EXPECT_EQ(folder_messages("Sent").size(), sent_before + 1) << "the copy is filed once";
  }
}

// Two passes work on one outbox at the same time, one on a thread of this process and one in the
// child. Claims on single entries have to keep them from sending the same message twice.
TEST_F(OutboxCommand, RacingTheDesktopPassSendsEveryMessageOnce) {
  const int kEntries = 8;
  for (int n = 0; n < kEntries; ++n) queue("Race " + std::to_string(n));

  auto desktop_state = open_app_state(config_dir(), std::make_shared<SessionPool>());
  ASSERT_TRUE(desktop_state.ok()) << desktop_state.error();
  PassOptions options;
  // The pass in this process gets the test CA through its options.
  options.smtp.ca_file = smtp_.ca_file().string();
  SendReport desktop;
  std::thread pass([&] { desktop = deliver_outbox(**desktop_state, options); });
  ProgramRun command = run({"--json", "outbox", "--send"});
  // The thread writes `desktop`, so the report may be read only after the join.
  pass.join();

  ASSERT_EQ(command.exit_code, 0) << command.out << command.err;
  Json report = Json::parse(command.out);
  // An entry the other pass holds or has already sent must not count as a failure on either side.
  EXPECT_EQ(report["failed"], 0);
  EXPECT_EQ(desktop.failed, 0u);
  // How the entries are shared out depends on timing, so only the sum is fixed: 3 and 5 is as good
  // as 8 and 0. The arrivals below then show that each subject came exactly once, which the sum
  // alone would not prove.
  EXPECT_EQ(report["sent"].get<std::uint64_t>() + desktop.sent, static_cast<std::uint64_t>(kEntries));
  std::map<std::string, int> once;
  for (int n = 0; n < kEntries; ++n) once["Race " + std::to_string(n)] = 1;
  EXPECT_EQ(arrivals(), once);
  EXPECT_TRUE(outbox().empty());
  imap::forget_session(**desktop_state, account_.id);
}

}  // namespace
}  // namespace tovra::cli::sending_testing
