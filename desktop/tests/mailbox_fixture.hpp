#pragma once
// The application with a Dovecot user of its own behind an IMAP account, and
// on request a POP3 account of another user whose mail is downloaded into the
// cache; helpers to call the mailbox commands and read their answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_fixture.hpp"
#include "engine/imap/pool.hpp"
#include "engine/sync/sync_fixture.hpp"

namespace tovra::desktop::test {

// A loopback port where connections are refused at once.
inline constexpr std::uint16_t kNobodyListens = 1;

class MailboxTest : public DesktopTest {
 protected:
  explicit MailboxTest(const PrepareConfigDir& prepare = {})
      : DesktopTest({}, prepare), user_(sync_testing::user_name(sync_testing::next_user())) {
    sync_testing::dovecot();
    account_ = sync_testing::save_account(config_dir(), sync_testing::imap_account(user_, port()), password_of(user_));
  }
  ~MailboxTest() override {
    imap::forget_session(state(), account_.id);
    if (!other_.id.empty()) imap::forget_session(state(), other_.id);
  }

  static std::string password_of(const std::string& user) { return "pw" + user.substr(4, user.find('@') - 4); }
  static std::uint16_t port() { return sync_testing::dovecot().imap_port(); }

  // Saves a changed account with the password its Dovecot user has.
  Account store(const Account& account) {
    return sync_testing::save_account(config_dir(), account, password_of(account.incoming.username));
  }

  void deliver(const std::string& folder, const std::string& raw, bool seen = false) {
    sync_testing::dovecot().deliver(user_, folder, raw, seen);
  }
  static std::string message(const std::string& from, const std::string& subject, int day,
                             const std::string& extra_headers = "", const std::string& body = "Hello.\r\n") {
    const std::string date = "Mon, " + std::to_string(day) + " Jan 2024 10:00:00 +0000";
    return sync_testing::message(from, subject, date, extra_headers, body);
  }

  // A second IMAP account with a Dovecot user of its own.
  Account second_imap_account(const std::string& name) {
    other_user_ = sync_testing::user_name(sync_testing::next_user());
    Account account = sync_testing::imap_account(other_user_, port());
    account.name = name;
    other_ = sync_testing::save_account(config_dir(), account, password_of(other_user_));
    return other_;
  }

  // A POP3 account of another Dovecot user, its mail downloaded into the
  // cache by a refreshing list.
  Account pop3_account_with(const std::vector<std::string>& messages) {
    other_user_ = sync_testing::user_name(sync_testing::next_user());
    for (const std::string& raw : messages) sync_testing::dovecot().deliver(other_user_, "INBOX", raw);
    Account account = sync_testing::imap_account(other_user_, sync_testing::dovecot().pop3_port());
    account.name = "Pop " + other_user_;
    account.incoming.kind = IncomingKind::pop3;
    other_ = sync_testing::save_account(config_dir(), account, password_of(other_user_));
    Answer fetched = call("list_messages", {{"accountId", other_.id}, {"folder", "INBOX"}, {"refresh", true}});
    if (!fetched.ok) throw std::runtime_error("POP3 download failed: " + fetched.value.dump());
    return other_;
  }

  // A call by UID carries the mailbox its UIDs were listed from, as the
  // page's rows do: unless given, the one a listing made now would show.
  json::Value in(const Account& account, const std::string& folder, json::Value more = json::Value::object()) {
    json::Value args = {{"accountId", account.id}, {"folder", folder}};
    if ((more.contains("uid") || more.contains("uids")) && !more.contains("uidValidity")) args = listed_now(args);
    for (auto& [key, value] : more.items()) args[key] = value;
    return args;
  }

  // The rows of a folder as list_messages answers them (from the cache).
  json::Value rows(const Account& account, const std::string& folder, bool refresh = false) {
    Answer answer = call("list_messages", in(account, folder, {{"refresh", refresh}}));
    if (!answer.ok) throw std::runtime_error("list_messages failed: " + answer.value.dump());
    return answer.value;
  }
  static std::vector<std::string> subjects(const json::Value& list) {
    std::vector<std::string> out;
    for (const json::Value& row : list) out.push_back(row["subject"].get<std::string>());
    return out;
  }
  static std::uint32_t uid_of(const json::Value& list, const std::string& subject) {
    for (const json::Value& row : list) {
      if (row["subject"] == subject) return row["uid"].get<std::uint32_t>();
    }
    throw std::runtime_error("no row with subject " + subject);
  }
  static const json::Value& row_of(const json::Value& list, const std::string& subject) {
    for (const json::Value& row : list) {
      if (row["subject"] == subject) return row;
    }
    throw std::runtime_error("no row with subject " + subject);
  }

  std::vector<std::string> log() { return sync_testing::log_lines(config_dir()); }

  std::string user_, other_user_;
  Account account_, other_;
};

}  // namespace tovra::desktop::test
