// What writers leave when they are killed or the disk is full: the outbox's
// claims, lock and temporary files, and the records of unfinished jobs. Each
// is removed when its writer fails, or by the next sweep, while files a live
// writer holds stay.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "store/outbox.hpp"
#include "store/replace_file.hpp"
#include "store/sealing_key.hpp"
#include "store/work_record.hpp"
#include "store_test_helpers.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::IsolatedHome;
using testing::write_file;

constexpr std::int64_t kQueuedAt = 1'800'000'000;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

// Runs body in a child process and gives its exit code; what it does to the
// process (limits, signals) stays there.
int in_child(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A child that does setup, says so on a pipe, and waits to be killed: a
// writer killed in the middle of its work.
class KilledChild {
 public:
  explicit KilledChild(const std::function<void()>& setup) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      setup();
      if (::write(ready[1], "r", 1) != 1) ::_exit(2);
      for (;;) ::pause();
    }
    char byte = 0;
    ready_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
  }
  bool ready() const { return ready_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ~KilledChild() { kill(); }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

class Leftovers : public ::testing::Test {
 protected:
  IsolatedHome home;
  fs::path dir = home.config_dir();
  fs::path folder = dir / "outbox";

  Queued queue() {
    auto queued = queue_message(dir, "acct_1", "Work", "Hello", {"a@example.test"}, "Subject: Hello\r\n\r\nBody\r\n",
                                false, kQueuedAt);
    EXPECT_TRUE(queued.ok()) << queued.error();
    return queued.ok() ? *queued : Queued{};
  }
};

TEST_F(Leftovers, DeadWritersFilesInTheOutboxGoAndLiveOnesStay) {
  const Queued kept = queue();
  const fs::path entry = folder / (kept.id + ".json");
  const std::string gone = "out_17000000000000000000001";
  const std::string writing = "out_17000000000000000000002";
  const std::string sending = "out_17000000000000000000003";
  // Killed writers: a rewrite of a queued entry cut off; a queueing cut off
  // and one that found the disk full (its lock file and claim stayed).
  write_file(folder / (kept.id + ".json.tmp"), "{\"app\":\"tovra-em");
  write_file(folder / (gone + ".json.tmp"), "{\"app\":\"tovra-em");
  write_file(folder / (gone + ".json.lock"), "");
  write_file(folder / (gone + ".claim"), "");
  write_file(folder / "out_17000000000000000000004.json.lock", "");
  // Live ones: a queueing writing its entry under the lock, and a send pass
  // holding the claim of the entry it has just delivered.
  auto writer = FileLock::acquire(folder / (writing + ".json.lock"));
  ASSERT_TRUE(writer.ok()) << writer.error();
  write_file(folder / (writing + ".json.tmp"), "being written");
  const int claim = lock_file_at(folder / (sending + ".claim"), /*wait=*/false);
  ASSERT_GE(claim, 0);

  EXPECT_EQ(sweep_outbox_leftovers(dir), 5u);
  EXPECT_EQ(names_in(folder), (std::set<std::string>{kept.id + ".json", kept.id + ".json.lock", writing + ".json.lock",
                                                      writing + ".json.tmp", sending + ".claim"}));
  EXPECT_EQ(load_outbox(dir), std::vector<Queued>{kept});

  // Once they are killed too, the next sweep takes theirs.
  { FileLock let_go = std::move(writer).value(); }
  ::close(claim);
  EXPECT_EQ(sweep_outbox_leftovers(dir), 3u);
  EXPECT_EQ(names_in(folder), (std::set<std::string>{kept.id + ".json", kept.id + ".json.lock"}));
}

// Writers that fail clean up after themselves: a full disk (here a file size
// limit of 0) leaves no lock or temporary file of an entry never written, and
// operations on entries that are gone leave no lock file or claim.
TEST_F(Leftovers, WritersThatFailLeaveNothing) {
  ASSERT_TRUE(ensure_sealing_key(dir).ok());
  fs::create_directories(folder);
  const int code = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_FSIZE, &none) != 0) return 3;
    auto queued = queue_message(dir, "acct_1", "Work", "Hello", {"a@example.test"}, "raw", false, kQueuedAt);
    return !queued.ok() && queued.error().find("File too large") != std::string::npos ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(names_in(folder), std::set<std::string>{});

  const std::string gone = "out_17000000000000000000001";
  EXPECT_EQ(record_send_failure(dir, gone, "x", kQueuedAt).error(), "that message is no longer in the outbox");
  EXPECT_EQ(reset_queued_entry(dir, gone, kQueuedAt).error(), "that message is no longer in the outbox");
  const Queued delivered = queue();
  ASSERT_TRUE(delete_outbox_entry(dir, delivered.id).ok());
  EXPECT_FALSE(claim_outbox_entry(dir, delivered.id).ok());
  EXPECT_EQ(names_in(folder), std::set<std::string>{});
}

// Damaged files never go: they are counted, moved aside by a pass and
// logged once, as they are moved.
TEST_F(Leftovers, DamagedEntriesAreCountedAndMovedAsideOnce) {
  const Queued readable = queue();
  const std::string damaged = "out_17000000000000000000009.json";
  write_file(folder / damaged, "{\"app\":\"tovra-email-outbox\",\"version\":1,\"enc\":\"AAAA\"}");
  write_file(folder / "damaged" / "earlier.json", "set aside by an earlier pass");
  EXPECT_EQ(count_damaged_outbox_entries(dir), 2u);
  EXPECT_EQ(load_outbox(dir), std::vector<Queued>{readable});

  EXPECT_EQ(set_aside_undeliverable_outbox_entries(dir),
            std::vector<std::string>{damaged + ": " + std::string(kUnreadableOutboxEntry)});
  EXPECT_EQ(names_in(folder / "damaged"), (std::set<std::string>{"earlier.json", damaged}));
  EXPECT_EQ(count_damaged_outbox_entries(dir), 2u);
  const std::string log = testing::log_text(dir);
  EXPECT_NE(log.find("Moved an unreadable outbox entry aside: " + (folder / "damaged" / damaged).string()),
            std::string::npos)
      << log;

  EXPECT_EQ(set_aside_undeliverable_outbox_entries(dir), std::vector<std::string>{});
  EXPECT_EQ(testing::log_text(dir), log) << "logged once";

  // Without the key no sealed entry reads: that is no damage of theirs.
  fs::remove(home.data_dir() / "com.marrowtek.tovramail" / "sealing.key");
  EXPECT_EQ(count_damaged_outbox_entries(dir), 2u);
  EXPECT_EQ(set_aside_undeliverable_outbox_entries(dir), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(folder / (readable.id + ".json")));
}

// A job's record names what it keeps on disk; a killed job's is removed by
// the next sweep (libzip's temporaries beside its files included), a live
// job's stays, and one job per key runs at a time.
TEST_F(Leftovers, WorkOfKilledJobsGoesAndLiveJobsKeepTheirs) {
  testing::TempDir out;
  const fs::path dead_zip = out / "2019.zip.part";
  const fs::path live_zip = out / "2020.zip.part";
  {
    KilledChild killed([&] {
      // Held until the process dies.
      static auto record = WorkRecord::begin(dir, dead_zip);
      if (!record.ok() || !*record || !(*record)->name({dead_zip}, {out / "spool"}).ok()) ::_exit(1);
      write_file(dead_zip, "");
      write_file(out / "2019.zip.part.Xy12Z9", "a year of mail, half written");
      write_file(out / "spool" / "0.eml", "Subject: kept for the archive\r\n\r\n");
    });
    ASSERT_TRUE(killed.ready());
    sweep_unfinished_work(dir);
    EXPECT_TRUE(fs::exists(out / "spool" / "0.eml")) << "its job is alive";
    killed.kill();
  }
  {
    auto live = WorkRecord::begin(dir, live_zip);
    ASSERT_TRUE(live.ok() && *live) << (live.ok() ? "busy" : live.error());
    ASSERT_TRUE((*live)->name({live_zip}, {}).ok());
    write_file(live_zip, "");
    write_file(out / "2020.zip.part.Ab34Cd", "being written");
    // Not what a library makes beside it: the user's own files.
    write_file(out / "2019.zip.part.notes", "mine");
    write_file(out / "2019.zip.partial", "mine");

    sweep_unfinished_work(dir);
    EXPECT_EQ(names_in(out.path()), (std::set<std::string>{"2019.zip.part.notes", "2019.zip.partial",
                                                            "2020.zip.part", "2020.zip.part.Ab34Cd"}));
    const std::string log = testing::log_text(dir);
    EXPECT_NE(log.find("Removed what an interrupted job left behind: " + dead_zip.string() + ", " +
                       (out / "2019.zip.part.Xy12Z9").string() + ", " + (out / "spool").string() + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(names_in(unfinished_work_folder(dir)).size(), 1u) << "the live job's record alone";

    auto second = WorkRecord::begin(dir, live_zip);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(second->has_value()) << "one job per key";
  }
  EXPECT_EQ(names_in(unfinished_work_folder(dir)), std::set<std::string>{});
  EXPECT_TRUE(fs::exists(live_zip)) << "what a finished job named is its own";
}

}  // namespace
}  // namespace tovra
