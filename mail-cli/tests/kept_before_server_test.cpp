// A letter is kept in the local cache before the server lets it go: with the
// configuration folder on a nearly full disk, a POP3 account that does not
// leave mail on the server keeps every letter on the server, and an IMAP
// body is shown but not marked read there; the command says the disk is
// full (and fails when it was asked to mark it), and the next run with room
// fetches them. A cached list
// answers while another connection holds the cache's write lock, and its
// listing, noted or not then, never lets a UID act under another mailbox.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "engine/cache/schema.hpp"
#include "engine/cache/sqlite.hpp"
#include "mail_fixture.hpp"
#include "support/small_disk.hpp"

namespace tovra::cli::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDiskFull = "could not store a downloaded message: the disk is full";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A letter of about 1.5 MB: more than the disk has left.
std::string big_letter(const std::string& subject) {
  std::string body;
  const std::string line(76, 'a');
  while (body.size() < 1'500'000) body += line + "\r\n";
  return mail(subject, "Mon, 01 Jan 2024 10:00:00 +0000", body);
}

class KeptBeforeServer : public MailCommands {
 protected:
  void SetUp() override {
    // The configuration folder, as saved, moves onto a small disk of its own.
    const fs::path saved = home_.root() / "config-saved";
    fs::rename(home_.config_dir(), saved);
    disk_.emplace(home_.config_dir(), "24m");
    if (!disk_->mounted()) GTEST_SKIP() << "a small tmpfs could not be mounted (" << disk_->refusal() << "): run as root";
    fs::copy(saved, home_.config_dir(), fs::copy_options::recursive);
    ASSERT_EQ(run({"accounts"}).exit_code, 0);  // the cache is made while there is room
  }

  nlohmann::json listed(const std::string& account) { return run_json({"list", "-a", account, "--refresh"}); }

  // How many letters the server holds, through an IMAP account of the same
  // mailbox saved now, so no row of it is cached yet.
  nlohmann::json on_server(const std::string& name) {
    save(imap_account(name, user_.name), user_.password);
    return listed(name)["count"];
  }

  std::optional<tovra::testing::SmallDisk> disk_;  // unmounted before the home goes
};

TEST_F(KeptBeforeServer, Pop3LettersStayOnTheServerUntilTheCacheHoldsThem) {
  Account pop = imap_account("Pop", user_.name);
  pop.incoming.kind = IncomingKind::pop3;
  pop.incoming.port = shared_dovecot().pop3_port();
  pop.incoming.leave_on_server = false;
  save(pop, user_.password);
  deliver("INBOX", mail("earlier", "Sun, 31 Dec 2023 10:00:00 +0000"));
  ASSERT_EQ(listed("Pop")["count"], 1);  // the cache has a row to show
  for (const char* subject : {"one", "two", "three"}) deliver("INBOX", big_letter(subject));

  disk_->fill_leaving(1 << 20);
  ProgramRun full = run({"list", "-a", "Pop", "--refresh"});
  EXPECT_EQ(full.exit_code, 1) << full.out;
  EXPECT_EQ(full.err, std::string(kDiskFull) + "\n");

  disk_->free_up();
  EXPECT_EQ(on_server("Before"), 3) << "every letter is still on the server";
  nlohmann::json fetched = listed("Pop");
  EXPECT_EQ(fetched["count"], 4) << fetched;
  EXPECT_EQ(on_server("After"), 0) << "deleted from the server once kept";
  ProgramRun read = run({"read", "-a", "Pop", "-u", std::to_string(fetched["messages"][0]["uid"].get<std::uint32_t>())});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_TRUE(has(read.out, "aaaa")) << "its body is in the cache";
}

TEST_F(KeptBeforeServer, AnImapBodyIsKeptBeforeItIsMarkedRead) {
  deliver("INBOX", big_letter("big"));
  nlohmann::json before = listed("Work");
  ASSERT_EQ(before["count"], 1);
  const std::string uid = std::to_string(before["messages"][0]["uid"].get<std::uint32_t>());

  disk_->fill_leaving(1 << 20);
  // Read all the same; only the mark waits for a kept copy.
  ProgramRun shown = run({"read", "-a", "Work", "-u", uid});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_TRUE(has(shown.out, "big")) << shown.out;
  EXPECT_EQ(shown.err, std::string(kDiskFull) + "; the message was shown without being kept\n");
  ProgramRun full = run({"read", "-a", "Work", "-u", uid, "--mark-read"});
  EXPECT_EQ(full.exit_code, 1) << full.out;
  EXPECT_TRUE(has(full.out, "big")) << full.out;
  EXPECT_EQ(full.err, "the message was not marked read: " + std::string(kDiskFull) + "\n");

  disk_->free_up();
  EXPECT_EQ(listed("Work")["messages"][0]["seen"], false) << "nothing changed on the server";
  ProgramRun read = run({"read", "-a", "Work", "-u", uid, "--mark-read"});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(listed("Work")["messages"][0]["seen"], true);
}

// Another connection (the other program's pass, say) holds the write lock:
// a list from the cache neither waits for it nor fails.
class CachedReads : public MailCommands {};

TEST_F(CachedReads, AListAnswersWhileAnotherConnectionWrites) {
  deliver("INBOX", mail("first", "Mon, 01 Jan 2024 10:00:00 +0000"));
  deliver("INBOX", mail("second", "Tue, 02 Jan 2024 10:00:00 +0000"));
  ASSERT_EQ(run_json({"list", "-a", "Work", "--refresh"})["count"], 2);

  auto other = sqlite::Database::open(home_.config_dir() / "mail-cache.db");
  ASSERT_TRUE(other.ok()) << other.error();
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
  ASSERT_TRUE(other->exec("DELETE FROM envelopes").ok());  // not committed: the list still sees both

  const auto began = std::chrono::steady_clock::now();
  ProgramRun cached = run({"list", "-a", "Work", "--json"});
  const auto waited = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(cached.exit_code, 0) << cached.err;
  EXPECT_EQ(nlohmann::json::parse(cached.out)["count"], 2);
  EXPECT_LT(waited, std::chrono::milliseconds(kCacheBusyTimeoutMs)) << "it waited for the writer";
  ASSERT_TRUE(other->exec("ROLLBACK").ok());
}

// tovramail's own listing of the folder is what its actions by UID are
// checked against. A cached list whose listing differs from the stored one,
// while the other program writes, still answers; what it could not note
// never lets a UID act under a mailbox it did not show.
TEST_F(CachedReads, AListingNotNotedAtOnceNeverActsUnderAnotherMailbox) {
  struct Case {
    const char* name;
    const char* stored;            // run on the listing the refresh noted
    bool waits_for_writer;         // the listing is noted once the writer is done
    bool read_refused_after;       // tovramail read -u of a listed UID
  };
  const std::vector<Case> cases = {
      {"none noted before", "DELETE FROM cli_listings", true, false},
      {"another mailbox noted before", "UPDATE cli_listings SET uid_validity = uid_validity + 1", false, true},
  };
  deliver("INBOX", mail("first", "Mon, 01 Jan 2024 10:00:00 +0000"));
  nlohmann::json refreshed = run_json({"list", "-a", "Work", "--refresh"});
  ASSERT_EQ(refreshed["count"], 1);
  const std::string uid = std::to_string(refreshed["messages"][0]["uid"].get<std::uint32_t>());
  auto other = sqlite::Database::open(home_.config_dir() / "mail-cache.db");
  ASSERT_TRUE(other.ok()) << other.error();
  auto noted = [&] {
    auto s = other->prepare("SELECT uid_validity FROM cli_listings");
    EXPECT_TRUE(s.ok());
    std::vector<std::int64_t> found;
    while (true) {
      auto row = s->step();
      if (!row.ok() || !*row) break;
      found.push_back(s->column_int64(0));
    }
    return found;
  };
  const std::vector<std::int64_t> shown = noted();
  ASSERT_EQ(shown.size(), 1u);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(other->exec(c.stored).ok());
    const std::vector<std::int64_t> before = noted();
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
    std::jthread writer_done([&] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      EXPECT_TRUE(other->exec("ROLLBACK").ok());
    });
    const auto began = std::chrono::steady_clock::now();
    ProgramRun cached = run({"list", "-a", "Work", "--json"});
    const auto waited = std::chrono::steady_clock::now() - began;
    writer_done.join();
    EXPECT_EQ(cached.exit_code, 0) << cached.err;
    EXPECT_EQ(nlohmann::json::parse(cached.out)["count"], 1);
    EXPECT_LT(waited, std::chrono::milliseconds(kCacheBusyTimeoutMs)) << "it waited out the busy time-out";
    EXPECT_EQ(noted(), c.waits_for_writer ? shown : before);

    ProgramRun read = run({"read", "-a", "Work", "-u", uid});
    if (c.read_refused_after) {
      EXPECT_NE(read.exit_code, 0) << read.out;
      EXPECT_TRUE(has(read.err, "the folder INBOX changed since tovramail last listed it; list it again")) << read.err;
      EXPECT_EQ(run_json({"list", "-a", "Work"})["count"], 1);
      EXPECT_EQ(noted(), shown) << "listed again with the writer gone, it is noted";
      read = run({"read", "-a", "Work", "-u", uid});
    }
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_TRUE(has(read.out, "first")) << read.out;
  }
}

}  // namespace
}  // namespace tovra::cli::testing
