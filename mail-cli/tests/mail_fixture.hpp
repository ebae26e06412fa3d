#pragma once
// A real Dovecot (and, for the account test, the SMTP capture server) for the
// command-line program: a mailbox user per test, a configuration folder with
// saved accounts, and tovramail run as a child process that trusts the test
// servers' certificates and finds the sealing key of the test's own home.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/dovecot.hpp"
#include "peers/smtp_capture.hpp"
#include "run_program.hpp"
#include "store/records.hpp"
#include "support/temp_dir.hpp"

namespace tovra::cli::testing {

peers::Dovecot& shared_dovecot();
peers::SmtpCapture& shared_smtp();

// A mailbox user of Dovecot that no other test uses, with its password.
struct MailUserPick {
  std::string name;
  std::string password;
};
MailUserPick next_mail_user();

// An IMAP account (STARTTLS) of the user on the shared Dovecot, sending
// through the shared SMTP capture server.
Account imap_account(const std::string& name, const std::string& user);

// "From: …" message text with the subject as its Message-ID too.
std::string mail(const std::string& subject, const std::string& date, const std::string& body = "Hello.\r\n");

class MailCommands : public ::testing::Test {
 protected:
  MailCommands();

  // Saves the account with its password; gives it back as stored.
  Account save(Account account, const std::string& password);

  // The child's environment: the test's own folders and trusted certificates.
  ProgramEnv program_env() const;
  ProgramRun run(const std::vector<std::string>& args);
  nlohmann::json run_json(const std::vector<std::string>& args);  // with --json; exit 0 expected

  // The log's lines without their time stamps, less the connection lines.
  std::vector<std::string> log_lines() const;

  // UIDs of the folder's rows as `list --json` shows them, newest first.
  std::vector<std::uint32_t> uids(const std::string& folder = "inbox", bool refresh = true);

  void deliver(const std::string& folder, const std::string& raw, bool seen = false);

  tovra::testing::IsolatedHome home_;
  MailUserPick user_;
  Account account_;  // "Work", saved
};

}  // namespace tovra::cli::testing
