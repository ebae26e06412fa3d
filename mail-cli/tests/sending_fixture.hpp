#pragma once
// The sending and outbox commands' tests: a mailbox user of the program's
// shared Dovecot and SMTP capture server for every test, and a configuration
// folder with that user's account saved the way the desktop
// program saves it. The built tovramail runs as a child process on that
// folder, with the same sealing key and trusting both servers' test CAs.
// What reached a folder is read from the Maildir Dovecot keeps it in.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/imap/pool.hpp"
#include "engine/state/app_state.hpp"
#include "mail_fixture.hpp"
#include "peers/dovecot.hpp"
#include "peers/smtp_capture.hpp"
#include "run_program.hpp"
#include "store/account_store.hpp"
#include "support/temp_dir.hpp"

namespace tovra::cli::sending_testing {

using testing::ProgramRun;

// The log as written, searched as text (some lines hold line feeds).
inline std::string log_text(const std::filesystem::path& config_dir) {
  std::error_code missing;
  if (!std::filesystem::exists(config_dir / "tovra-email.log", missing)) return {};
  return tovra::testing::read_file(config_dir / "tovra-email.log");
}

class SendingTest : public ::testing::Test {
 protected:
  SendingTest() : server_(testing::shared_dovecot()), smtp_(testing::shared_smtp()), pick_(testing::next_mail_user()), user_(pick_.name) {
    smtp_.clear_refusals();
    tovra::testing::write_file(home_.root() / "cas.pem", tovra::testing::read_file(server_.ca_file()) + "\n" +
                                                             tovra::testing::read_file(smtp_.ca_file()));
    account_ = save(testing::imap_account("Work", user_));
  }

  std::filesystem::path config_dir() const { return home_.config_dir(); }

  Account save(Account account) {
    auto saved = upsert_account(config_dir(), std::move(account), Secrets{PasswordSecrets{pick_.password, ""}});
    if (!saved) throw std::runtime_error("could not save the account: " + saved.error());
    return *saved;
  }

  testing::ProgramEnv child_env() const {
    testing::ProgramEnv env;
    env.changes["TOVRAMAIL_CONFIG_DIR"] = config_dir().string();
    env.changes["HOME"] = (home_.root() / "home").string();
    env.changes["XDG_CONFIG_HOME"] = std::nullopt;
    env.changes["XDG_DATA_HOME"] = home_.data_dir().string();
    env.changes["SSL_CERT_FILE"] = (home_.root() / "cas.pem").string();
    env.changes["SSL_CERT_DIR"] = std::nullopt;
    env.working_dir = home_.root();
    return env;
  }

  ProgramRun run(const std::vector<std::string>& args, const std::function<void(pid_t)>& started = {}) {
    return testing::run_tovramail(args, child_env(), started);
  }

  // The messages the capture server accepted from this test's user.
  std::vector<peers::CapturedMessage> captured() const {
    std::vector<peers::CapturedMessage> mine;
    for (peers::CapturedMessage& message : smtp_.messages()) {
      if (message.mail_from == user_) mine.push_back(std::move(message));
    }
    return mine;
  }

  // Every message of a folder of this test's mailbox ("Sent", "Drafts"), as
  // Dovecot stored it, in the order of arrival.
  std::vector<std::string> folder_messages(const std::string& folder) const {
    const std::filesystem::path root = server_.dir() / "mail" / user_ / "Maildir" / ("." + folder);
    std::vector<std::filesystem::path> files;
    for (const char* part : {"new", "cur"}) {
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(root / part, ec)) files.push_back(entry.path());
    }
    // Dovecot names a file "<seconds>.M<microseconds>P<pid>...": the numbers
    // are not zero-padded, so the order of arrival is the numeric one.
    auto arrival = [](const std::filesystem::path& file) {
      const std::string name = file.filename().string();
      const std::size_t micro = name.find(".M");
      return std::pair<long long, long long>(std::stoll(name),
                                             micro == std::string::npos ? 0 : std::stoll(name.substr(micro + 2)));
    };
    std::sort(files.begin(), files.end(), [&](const auto& a, const auto& b) { return arrival(a) < arrival(b); });
    std::vector<std::string> raws;
    for (const auto& file : files) raws.push_back(tovra::testing::read_file(file));
    return raws;
  }

  peers::Dovecot& server_;
  peers::SmtpCapture& smtp_;
  tovra::testing::IsolatedHome home_;
  testing::MailUserPick pick_;
  std::string user_;
  Account account_;
};

// A header field's value as the message holds it (first occurrence, folded
// lines joined), without the blank after the colon; empty when missing.
inline std::string header(const std::string& raw, const std::string& name) {
  std::string head = raw.substr(0, raw.find("\r\n\r\n"));
  if (head.size() == raw.size()) head = raw.substr(0, raw.find("\n\n"));
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t end = head.find('\n', at);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, name.size() + 1, name + ":") == 0) {
      std::string value = line.substr(name.size() + 1);
      std::size_t next = end + 1;
      while (next < head.size() && (head[next] == ' ' || head[next] == '\t')) {
        std::size_t stop = head.find('\n', next);
        if (stop == std::string::npos) stop = head.size();
        std::string more = head.substr(next, stop - next);
        if (!more.empty() && more.back() == '\r') more.pop_back();
        value += more;
        next = stop + 1;
      }
      const std::size_t first = value.find_first_not_of(' ');
      return first == std::string::npos ? std::string() : value.substr(first);
    }
    at = end + 1;
  }
  return {};
}

inline bool has_header(const std::string& raw, const std::string& name) {
  std::string head = "\n" + raw.substr(0, raw.find("\r\n\r\n"));
  return head.find("\n" + name + ":") != std::string::npos;
}

}  // namespace tovra::cli::sending_testing
