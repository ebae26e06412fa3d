#pragma once
// A browser for sign-in tests: the opener hands it the authorization URL and
// it goes on by itself, on its own thread, as a real browser would: it follows
// the URL and its redirect back to the loopback listener, and can also send
// other requests or hold idle connections the way browsers do.

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform.hpp"
#include "net/http/client.hpp"
#include "oauth/sign_in.hpp"
#include "peers/process.hpp"

namespace tovra::testing {

class FakeBrowser {
 public:
  using Script = std::function<void(FakeBrowser&, const std::string& url)>;

  FakeBrowser(std::filesystem::path ca_file, Script script) : ca_file_(std::move(ca_file)), script_(std::move(script)) {}
  ~FakeBrowser() {
    finish();
    for (int fd : idle_) close(fd);
  }

  UrlOpener opener() {
    return [this](const std::string& url) -> Status {
      std::lock_guard lock(mutex_);
      opened_.push_back(url);
      thread_ = std::thread([this, url] { script_(*this, url); });
      return {};
    };
  }
  void finish() {
    if (thread_.joinable()) thread_.join();
  }

  // Follows url and its redirects; the page it ends on (or "error: ...").
  std::string visit(const std::string& url) {
    auto client = http::ClientBuilder().ca_file(ca_file_).timeout(std::chrono::seconds(20)).build();
    http::Request request;
    request.url = url;
    auto response = client->send(request);
    std::string page = response.ok() ? response->body : "error: " + response.error();
    record(page);
    return page;
  }

  // Raw bytes to the listener, then nothing more; the reply as it came.
  std::string send_raw(std::uint16_t port, std::string_view bytes) {
    const int fd = connect_to(port);
    if (fd < 0) return "error: no connection";
    (void)!write(fd, bytes.data(), bytes.size());
    shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    record(reply);
    return reply;
  }

  // A connection that never sends anything, like a browser's speculative one.
  void open_idle(std::uint16_t port) {
    const int fd = connect_to(port);
    std::lock_guard lock(mutex_);
    if (fd >= 0) idle_.push_back(fd);
  }

  // The listener's port, from the redirect_uri of an authorization URL.
  static std::uint16_t listener_port(const std::string& url) {
    const std::string redirect = parse_query(query_of(url)).at("redirect_uri");
    return static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
  }

  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::vector<std::string> pages() {
    std::lock_guard lock(mutex_);
    return pages_;
  }

 private:
  static int connect_to(std::uint16_t port) { return peers::connect_to_loopback(port, 20); }
  void record(const std::string& page) {
    std::lock_guard lock(mutex_);
    pages_.push_back(page);
  }

  std::filesystem::path ca_file_;
  Script script_;
  std::mutex mutex_;
  std::vector<std::string> opened_, pages_;
  std::vector<int> idle_;
  std::thread thread_;
};

}  // namespace tovra::testing
