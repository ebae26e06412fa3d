#pragma once
// A Dovecot user of its own with an IMAP account in the application's
// configuration folder, and messages delivered straight into its Inbox with
// a chosen arrival time and flags.

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "desktop_fixture.hpp"
#include "engine/imap/pool.hpp"
#include "engine/sync/sync_fixture.hpp"

namespace tovra::desktop::test {

class DovecotMailTest : public DesktopTest {
 protected:
  DovecotMailTest() : user_(sync_testing::user_name(sync_testing::next_user())) {
    password_ = "pw" + user_.substr(4, user_.find('@') - 4);
    account_ = sync_testing::save_account(
        config_dir(), sync_testing::imap_account(user_, sync_testing::dovecot().imap_port()), password_);
  }
  ~DovecotMailTest() override { imap::forget_session(state(), account_.id); }

  // The server's arrival time (its internal date) is the file's time; the
  // Maildir flags given ("S" seen, "RS" answered and seen) are the message's.
  void deliver_at(const std::string& headers, std::int64_t arrived, const std::string& flags = "",
                  std::size_t body_bytes = 10) {
    const std::string raw = headers + "Date: Mon, 1 Jan 2024 00:00:00 +0000\r\n\r\n" + std::string(body_bytes, 'x') +
                            "\r\n";
    std::filesystem::path file = sync_testing::dovecot().deliver(user_, "", raw, !flags.empty());
    if (!flags.empty()) {
      const std::string name = file.filename().string();
      const std::filesystem::path flagged = file.parent_path() / (name.substr(0, name.find(':')) + ":2," + flags);
      std::filesystem::rename(file, flagged);
      file = flagged;
    }
    const timespec times[2] = {{arrived, 0}, {arrived, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }

  static std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

  std::string user_, password_;
  Account account_;
};

}  // namespace tovra::desktop::test
