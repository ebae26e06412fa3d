#pragma once
// The test host run as a child process, as the browser tests use it: started
// on a free port with a configuration folder of its own, commands through
// POST /invoke, stopped at the end of the test.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "peers/process.hpp"
#include "store/account_store.hpp"
#include "support/temp_dir.hpp"

namespace tovra::desktop {

inline int connect_to(std::uint16_t port) {
  const int fd = peers::connect_to_loopback(port, 30);
  if (fd < 0) throw std::runtime_error("could not connect to the test host");
  return fd;
}

inline void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) throw std::runtime_error("could not write to the test host");
    sent += static_cast<std::size_t>(n);
  }
}

// Reads until `until` appears in what came (or the connection ends).
inline std::string read_until(int fd, std::string& buffer, std::string_view until) {
  char chunk[4096];
  while (buffer.find(until) == std::string::npos) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return buffer;
}

struct Response {
  int status = 0;
  std::string headers;
  std::string body;
};

inline Response request(std::uint16_t port, const std::string& method, const std::string& path, const std::string& body = "") {
  const int fd = connect_to(port);
  send_all(fd, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
                   "application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  std::string all;
  read_until(fd, all, std::string(1, '\0'));  // to the end of the connection
  close(fd);
  Response response;
  const std::size_t end = all.find("\r\n\r\n");
  if (all.size() < 12 || end == std::string::npos) return response;
  response.status = std::stoi(all.substr(9, 3));
  response.headers = all.substr(0, end);
  response.body = all.substr(end + 4);
  return response;
}

inline Response invoke(std::uint16_t port, const std::string& cmd, const json::Value& args) {
  return request(port, "POST", "/invoke", json::Value{{"cmd", cmd}, {"args", args}}.dump());
}

// A POP3 account "Home" whose server is never reached: its lists are its
// cache's rows.
inline Result<Account> save_cache_only_account(const std::filesystem::path& config) {
  Account pop;
  pop.name = "Home";
  pop.email = "me@home.test";
  pop.incoming.kind = IncomingKind::pop3;
  pop.incoming.host = "127.0.0.1";
  pop.incoming.port = 1;
  return upsert_account(config, pop, Secrets{PasswordSecrets{"pw", ""}});
}

// One test host for a test, stopped at its end.
class Host {
 public:
  explicit Host(std::vector<std::string> extra = {}, std::string program = TOVRA_TEST_HOST_PATH) {
    std::vector<std::string> argv = {std::move(program), "--config-dir", (home_.config_dir()).string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    log_ = home_.root() / "host.log";
    pid_ = peers::start_program(argv, log_);
    peers::wait_until_ready(
        pid_, "tovra-test-host", [this] { return output().find('\n') != std::string::npos; },
        [this] { return output(); });
    // The first line is the address, or the sentence of a host that could
    // not listen (port 0).
    address_ = output().substr(0, output().find('\n'));
    const std::string prefix = "http://127.0.0.1:";
    if (address_.starts_with(prefix)) {
      port_ = static_cast<std::uint16_t>(std::stoi(address_.substr(prefix.size())));
    }
  }
  ~Host() {
    if (pid_ > 0) peers::stop_program(pid_);
  }
  std::string output() const {
    std::error_code missing;
    return std::filesystem::exists(log_, missing) ? tovra::testing::read_file(log_) : std::string();
  }
  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }
  std::filesystem::path root() const { return home_.root(); }
  std::filesystem::path config_dir() const { return home_.config_dir(); }
  pid_t pid() const { return pid_; }

 private:
  tovra::testing::IsolatedHome home_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  std::string address_;
  std::uint16_t port_ = 0;
};

}  // namespace tovra::desktop
