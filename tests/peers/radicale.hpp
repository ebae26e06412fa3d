#pragma once
// A real Radicale CalDAV server for tests, started on a free 127.0.0.1 port
// with its own temporary folder: htpasswd users with plain passwords, each
// user allowed only their own collections, calendars kept on disk. The test
// makes calendars and puts events through the server itself, as any CalDAV
// client would.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tovra::peers {

struct CalendarUser {
  std::string name;
  std::string password;
};

class Radicale {
 public:
  struct Options {
    std::vector<CalendarUser> users{{"alice", "alicepw"}};
  };

  Radicale();
  explicit Radicale(Options options);
  ~Radicale();
  Radicale(const Radicale&) = delete;
  Radicale& operator=(const Radicale&) = delete;

  unsigned short port() const { return port_; }
  // "http://127.0.0.1:<port>", without a final slash.
  std::string base_url() const;

  // Makes the calendar /<user>/<name>/ (MKCALENDAR) and returns its address,
  // ending in "/". Throws when the server refuses.
  std::string create_calendar(const std::string& user, const std::string& name);
  // Stores one iCalendar object as <file> in that calendar (PUT). Throws
  // when the server refuses.
  void put_event(const std::string& user, const std::string& calendar, const std::string& file,
                 const std::string& ics);

  std::string log() const;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  // One request as the user; returns the status code.
  int request(const std::string& method, const std::string& path, const std::string& user,
              const std::string& content_type, const std::string& body) const;
  const CalendarUser& user(const std::string& name) const;
  void write_config() const;
  void start();

  Options options_;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

}  // namespace tovra::peers
