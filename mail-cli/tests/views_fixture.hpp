#pragma once
// The built tovramail run as a child process over a configuration directory
// and sealing key of the test's own, in UTC, for the commands that show what
// the desktop program keeps.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/calendar_window.hpp"
#include "run_program.hpp"
#include "store/account_store.hpp"
#include "support/temp_dir.hpp"

namespace tovra::cli::views_testing {

using testing::ProgramEnv;
using testing::ProgramRun;
using Json = nlohmann::json;

inline constexpr std::int64_t kDay = 86400;
inline constexpr std::int64_t kHour = 3600;

inline std::int64_t tomorrow_midnight() {
  return calendar_window(static_cast<std::int64_t>(std::time(nullptr)), 7, 0).from + kDay;
}

// "%A %-d %B" of a UTC instant (the child runs with TZ=UTC).
inline std::string day_header(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[64];
  const char* format = "%A %-d %B";  // glibc's flag for a day without padding
  return std::string(buffer, std::strftime(buffer, sizeof buffer, format, &tm));
}

class ViewCommands : public ::testing::Test {
 protected:
  ProgramRun run(const std::vector<std::string>& args) {
    ProgramEnv env;
    env.changes["TOVRAMAIL_CONFIG_DIR"] = config_dir().string();
    env.changes["XDG_DATA_HOME"] = home_.data_dir().string();
    env.changes["XDG_CONFIG_HOME"] = std::nullopt;
    env.changes["HOME"] = (home_.root() / "home").string();
    env.changes["TZ"] = "UTC";
    if (trusted_ca_) {
      // The program trusts the system's store; this makes it the test CA alone.
      env.changes["SSL_CERT_FILE"] = trusted_ca_->string();
      env.changes["SSL_CERT_DIR"] = std::nullopt;
    }
    env.working_dir = home_.root();
    return testing::run_tovramail(args, env);
  }

  // Runs with --json and reads the one document printed.
  Json run_json(std::vector<std::string> args, int exit_code = 0) {
    args.insert(args.begin(), "--json");
    ProgramRun result = run(args);
    EXPECT_EQ(result.exit_code, exit_code) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    return Json::parse(result.out);
  }

  std::filesystem::path config_dir() const { return home_.config_dir(); }

  Account save(Account account, const Secrets& secrets = PasswordSecrets{"pw", "pw"}) {
    auto saved = upsert_account(config_dir(), std::move(account), secrets);
    EXPECT_TRUE(saved.ok()) << saved.error();
    return saved.value();
  }

  static Account named(const std::string& name, const std::string& email) {
    Account account;
    account.name = name;
    account.email = email;
    account.incoming.host = "imap.example.test";
    account.incoming.port = 993;
    account.outgoing.host = "smtp.example.test";
    account.outgoing.port = 587;
    return account;
  }

  tovra::testing::IsolatedHome home_;
  // When set, the child trusts only this certificate authority (a test server's).
  std::optional<std::filesystem::path> trusted_ca_;
};

inline void expect_run(const ProgramRun& result, int exit_code, const std::string& out, const std::string& err = "") {
  EXPECT_EQ(result.exit_code, exit_code) << result.out << result.err;
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.err, err);
}

}  // namespace tovra::cli::views_testing
