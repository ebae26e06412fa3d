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

// 15 June of the year, noon UTC.
inline std::int64_t mid_year(int year) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = 5;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  return static_cast<std::int64_t>(timegm(&tm));
}

// The year now, in the local time zone, as the archive dialog counts years.
inline int this_year() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_year + 1900;
}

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
    deliver_raw_at(headers + "Date: Mon, 1 Jan 2024 00:00:00 +0000\r\n\r\n" + std::string(body_bytes, 'x') + "\r\n",
                   arrived, flags);
  }

  // A whole message as it is, with the same arrival time and flags.
  void deliver_raw_at(const std::string& raw, std::int64_t arrived, const std::string& flags = "") {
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
