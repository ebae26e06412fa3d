#pragma once
// The test Dovecot and SMTP capture server as the account commands' tests use
// them: one mailbox user for this program's account tests (signing in reads
// nothing and changes nothing, so they share it), and an account that reads
// from Dovecot and sends through the capture server.

#include <string>

#include "application.hpp"
#include "engine/passes/pass_fixture.hpp"
#include "engine/sync/sync_fixture.hpp"

namespace tovra::desktop::test {

struct MailUser {
  std::string address;
  std::string password;
};

inline const MailUser& shared_mail_user() {
  static const MailUser user = [] {
    const int n = sync_testing::next_user();
    return MailUser{sync_testing::user_name(n), "pw" + std::to_string(n)};
  }();
  return user;
}

// Incoming on Dovecot's IMAP port with STARTTLS, outgoing on the capture
// server's plain port with STARTTLS; not saved.
inline Account peer_account(const MailUser& user, const std::string& name) {
  Account account = sync_testing::imap_account(user.address, sync_testing::dovecot().imap_port());
  account.name = name;
  account.outgoing.host = "localhost";
  account.outgoing.port = pass_testing::smtp_capture().plain_port();
  account.outgoing.security = Security::starttls;
  return account;
}

// SMTP connections trust the capture server's test certificate.
inline EngineOptions peer_options() {
  EngineOptions options;
  options.passes.smtp.ca_file = pass_testing::smtp_capture().ca_file().string();
  return options;
}

}  // namespace tovra::desktop::test
