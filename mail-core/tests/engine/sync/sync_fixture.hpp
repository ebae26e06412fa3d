#pragma once
// One Dovecot for the test program with a mailbox user per test, and a
// configuration folder with a saved account, its password and the shared
// state the engine works on.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cache/cache.hpp"
#include "engine/imap/pool.hpp"
#include "engine/state/app_state.hpp"
#include "peers/dovecot.hpp"
#include "store/account_store.hpp"
#include "support/shown_now.hpp"
#include "support/temp_dir.hpp"

namespace tovra::sync_testing {

using testing::shown_now;
using testing::shown_one;

inline constexpr int kUsers = 160;

inline std::string user_name(int n) { return "user" + std::to_string(n) + "@example.test"; }

inline peers::Dovecot& dovecot() {
  static std::unique_ptr<peers::Dovecot> server = [] {
    peers::Dovecot::Options options;
    options.users.clear();
    for (int n = 0; n < kUsers; ++n) options.users.push_back({user_name(n), "pw" + std::to_string(n)});
    auto started = std::make_unique<peers::Dovecot>(options);
    started->trust_in_process();
    return started;
  }();
  return *server;
}

// A user of its own for every test, so tests never see each other's mail.
inline int next_user() {
  static std::atomic<int> next{0};
  int n = next++;
  if (n >= kUsers) throw std::runtime_error("the test Dovecot has no more users");
  return n;
}

inline std::shared_ptr<AppState> new_state(const std::filesystem::path& config_dir) {
  auto state = open_app_state(config_dir, std::make_shared<SessionPool>());
  if (!state) throw std::runtime_error("could not open the state: " + state.error());
  return *state;
}

// Saves an account with its password into config_dir; the returned account
// is as stored.
inline Account save_account(const std::filesystem::path& config_dir, Account account, const std::string& password) {
  auto saved = upsert_account(config_dir, std::move(account), Secrets{PasswordSecrets{password, ""}});
  if (!saved) throw std::runtime_error("could not save the account: " + saved.error());
  return *saved;
}

inline Account imap_account(const std::string& user, std::uint16_t port, Security security = Security::starttls) {
  Account account;
  account.name = "Test " + user;
  account.email = user;
  account.incoming.host = "localhost";
  account.incoming.port = port;
  account.incoming.security = security;
  account.incoming.username = user;
  return account;
}

// The log's lines without their time stamps.
inline std::vector<std::string> log_lines(const std::filesystem::path& config_dir) {
  std::vector<std::string> lines;
  std::error_code missing;
  if (!std::filesystem::exists(config_dir / "tovra-email.log", missing)) return lines;
  std::istringstream in(tovra::testing::read_file(config_dir / "tovra-email.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(20));
  return lines;
}

inline std::string message(const std::string& from, const std::string& subject, const std::string& date,
                           const std::string& extra_headers = "", const std::string& body = "Hello.\r\n") {
  return "From: " + from + "\r\nTo: someone@example.test\r\nSubject: " + subject + "\r\nDate: " + date +
         "\r\nMessage-ID: <" + subject + "@example.test>\r\n" + extra_headers + "\r\n" + body;
}

// A test with its own Dovecot user, configuration folder and state.
class DovecotTest : public ::testing::Test {
 protected:
  DovecotTest()
      : server_(dovecot()),
        user_(user_name(next_user())),
        state_(new_state(home_.config_dir())),
        password_("pw" + user_.substr(4, user_.find('@') - 4)),
        account_(save_account(home_.config_dir(), imap_account(user_, server_.imap_port()), password_)) {}

  ~DovecotTest() override { imap::forget_session(*state_, account_.id); }

  const std::filesystem::path config_dir() const { return home_.config_dir(); }

  void deliver(const std::string& folder, const std::string& raw, bool seen = false) {
    server_.deliver(user_, folder, raw, seen);
  }

  // A second client of the same mailbox: its own configuration and pool.
  std::shared_ptr<AppState> other_client() {
    auto state = new_state(other_.path() / "config");
    other_account_ = save_account(other_.path() / "config", account_, password_);
    return state;
  }

  CacheConnection& cache() { return **cache_lock(); }
  Result<CacheHandle::Lock> cache_lock() { return state_->cache.lock(); }

  peers::Dovecot& server_;
  tovra::testing::IsolatedHome home_;
  tovra::testing::TempDir other_;
  std::string user_;
  std::shared_ptr<AppState> state_;
  std::string password_;
  Account account_;
  Account other_account_;
};

}  // namespace tovra::sync_testing
