// A settings import is one write of accounts.json: hundreds of accounts and
// the settings go in together, and a failure or a kill in the middle leaves
// the file as it was or as the whole import made it, never in between.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "common/json.hpp"
#include "store/account_store.hpp"
#include "store/config_file.hpp"
#include "store/records_json.hpp"
#include "store/seal.hpp"
#include "store/replace_file.hpp"
#include "store/settings_transfer.hpp"
#include "store/store_leftovers.hpp"
#include "store_test_helpers.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

constexpr int kImported = 300;

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

Account account_for(int n) {
  Account account;
  account.name = "Imported " + std::to_string(n);
  account.email = "user" + std::to_string(n) + "@example.test";
  account.incoming = Incoming{IncomingKind::imap, "imap.example.test", 993, Security::tls, account.email, true};
  account.outgoing = Outgoing{"smtp.example.test", 587, Security::starttls, account.email};
  return account;
}

// How often a file named name is put in place in folder (renamed over)
// while body runs.
int renames_while(const fs::path& folder, const std::string& name, const std::function<void()>& body) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO) < 0) return -1;
  body();
  int renames = 0;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0 && name == event->name) ++renames;
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  return renames;
}

class SettingsImport : public ::testing::Test {
 protected:
  SettingsImport() {
    Account here = account_for(0);
    here.name = "Here";
    EXPECT_TRUE(upsert_account(dir, here, Secrets(PasswordSecrets{"here", ""})).ok());
    ConfigFile file;
    file.version = 1;
    file.settings.theme = "dark";
    for (int n = 1; n <= kImported; ++n) {
      StoredAccount stored{account_for(n), seal(json::compact(serialize_secrets(PasswordSecrets{"pw" + std::to_string(n), ""}))).value()};
      stored.account.id = "acct_elsewhere_" + std::to_string(n);
      file.accounts.push_back(std::move(stored));
    }
    EXPECT_TRUE(write_config_file(dir, export_file, file).ok());
  }

  std::size_t stored_accounts() const {
    auto config = parse_config_bytes(read_file(accounts_json));
    EXPECT_TRUE(config.ok()) << "accounts.json is whole: " << (config.ok() ? "" : config.error());
    return config.ok() ? config->accounts.size() : 0;
  }

  testing::IsolatedHome home;
  fs::path dir = home.config_dir();
  fs::path accounts_json = dir / "accounts.json";
  fs::path export_file = home.root() / "export.json";
};

TEST_F(SettingsImport, HundredsOfAccountsAndTheSettingsGoInOneWrite) {
  Result<ImportReport> report = fail("not run");
  EXPECT_EQ(renames_while(dir, "accounts.json", [&] { report = import_settings(dir, export_file, true); }), 1);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->accounts_added, static_cast<std::uint32_t>(kImported));
  EXPECT_TRUE(report->settings_replaced);
  const std::vector<Account> accounts = load_accounts(dir);
  ASSERT_EQ(accounts.size(), kImported + 1u);
  EXPECT_EQ(accounts.back().name, "Imported 300");
  EXPECT_EQ(load_account_secrets(dir, accounts.back().id).value(), Secrets(PasswordSecrets{"pw300", ""}));
  for (std::size_t i = 1; i < accounts.size(); ++i) EXPECT_GT(accounts[i].order, accounts[i - 1].order);
  EXPECT_EQ(load_settings(dir).theme, "dark");

  // Everything is here now: nothing to add, nothing written.
  EXPECT_EQ(renames_while(dir, "accounts.json", [&] { report = import_settings(dir, export_file, false); }), 0);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->accounts_skipped, static_cast<std::uint32_t>(kImported));
}

TEST_F(SettingsImport, AFailedWriteAddsNothing) {
  const std::string before = read_file(accounts_json);
  fs::create_directory(dir / "accounts.json.tmp");  // in the way of the new file
  auto report = import_settings(dir, export_file, true);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().rfind("could not write " + (dir / "accounts.json.tmp").string() + ": ", 0), 0u)
      << report.error();
  EXPECT_EQ(read_file(accounts_json), before);
}

// Killed at moments spread over the import: each time accounts.json holds
// the one account it had or all of them.
TEST_F(SettingsImport, AKilledImportLeavesTheOldFileOrTheWholeImport) {
  const std::string before = read_file(accounts_json);
  for (int delay_us : {0, 500, 1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000}) {
    SCOPED_TRACE("killed after " + std::to_string(delay_us) + " microseconds");
    write_file(accounts_json, before);
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::write(started[1], "s", 1) != 1) ::_exit(2);
      ::_exit(import_settings(dir, export_file, true).ok() ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(::read(started[0], &byte, 1), 1);
    ::usleep(static_cast<useconds_t>(delay_us));
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ::close(started[0]);
    ::close(started[1]);
    const std::size_t count = stored_accounts();
    EXPECT_TRUE(count == 1 || count == kImported + 1u) << count << " accounts";
    // What the killed writer may have left goes at the next start.
    sweep_store_leftovers(dir);
    EXPECT_FALSE(fs::exists(dir / "accounts.json.tmp"));
  }
}

TEST_F(SettingsImport, AnExportLeavesOnlyItsFile) {
  const fs::path folder = home.root() / "exports";
  fs::create_directories(folder);
  for (int run = 0; run < 2; ++run) {
    auto written = export_settings(dir, folder);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(*written, folder / "tovra-email-settings.json");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"tovra-email-settings.json"}) << "run " << run;
  }
  // A file of that name that was there before is the user's, not ours.
  write_file(folder / "tovra-email-settings.json.lock", "mine");
  ASSERT_TRUE(export_settings(dir, folder).ok());
  EXPECT_EQ(read_file(folder / "tovra-email-settings.json.lock"), "mine");
}

// Only the temporary files of the store's own writes go, and only when no
// live writer holds their lock.
TEST_F(SettingsImport, StartRemovesOnlyDeadWritersTemporaryFiles) {
  write_file(dir / "accounts.json.tmp", "");
  write_file(dir / "contacts.json.tmp", "{\"app\":\"tov");
  write_file(dir / "notes.json.tmp", "");
  write_file(dir / "accounts.json.tmp.old", "");
  EXPECT_EQ(sweep_store_leftovers(dir), 2u);
  EXPECT_FALSE(fs::exists(dir / "accounts.json.tmp"));
  EXPECT_FALSE(fs::exists(dir / "contacts.json.tmp"));
  EXPECT_TRUE(fs::exists(dir / "notes.json.tmp"));
  EXPECT_TRUE(fs::exists(dir / "accounts.json.tmp.old"));

  auto writer = FileLock::acquire(dir / "accounts.json.lock");
  ASSERT_TRUE(writer.ok()) << writer.error();
  write_file(dir / "accounts.json.tmp", "being written");
  EXPECT_EQ(sweep_store_leftovers(dir), 0u);
  EXPECT_TRUE(fs::exists(dir / "accounts.json.tmp"));
}

}  // namespace
}  // namespace tovra
