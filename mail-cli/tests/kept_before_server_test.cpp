// A letter is kept in the local cache before the server lets it go: with the
// configuration folder on a nearly full disk, a POP3 account that does not
// leave mail on the server keeps every letter on the server, and an IMAP
// body opened and marked read stays unread there; the command says the disk
// is full and fails, and the next run with room fetches them. A cached list
// answers while another connection holds the cache's write lock.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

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
  ProgramRun full = run({"read", "-a", "Work", "-u", uid, "--mark-read"});
  EXPECT_EQ(full.exit_code, 1) << full.out;
  EXPECT_EQ(full.err, std::string(kDiskFull) + "\n");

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

}  // namespace
}  // namespace tovra::cli::testing
