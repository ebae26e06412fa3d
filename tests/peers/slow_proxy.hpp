#pragma once
// A line between a client and a real server, on 127.0.0.1 and a free port,
// that the test can slow down or cut without a word: what the server sends
// arrives at a steady rate the test sets (a large message then takes many
// seconds, yet never stops), and silence() makes every connection open now
// go quiet both ways while staying open, as a line that dropped does, while
// connections made afterwards pass as before (the server is back).
//
//   SlowProxy line(dovecot().imap_port());
//   line.limit_rate(200 * 1024);
//   … the client talks to 127.0.0.1:line.port() …

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace tovra::peers {

class SlowProxy {
 public:
  explicit SlowProxy(unsigned short upstream_port);
  ~SlowProxy();
  SlowProxy(const SlowProxy&) = delete;
  SlowProxy& operator=(const SlowProxy&) = delete;

  unsigned short port() const { return port_; }

  // Bytes a second the server's side passes on, per connection; 0: as fast
  // as they come.
  void limit_rate(std::size_t bytes_per_second) { rate_ = bytes_per_second; }
  // Every connection open now passes nothing more either way.
  void silence() { silenced_below_ = accepted_.load(); }
  // Connections accepted so far.
  std::size_t accepted() const { return accepted_.load(); }

 private:
  void serve();
  void pass(int client, std::size_t number);

  unsigned short upstream_;
  unsigned short port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> rate_{0};
  std::atomic<std::size_t> accepted_{0};
  std::atomic<std::size_t> silenced_below_{0};
  std::mutex threads_mutex_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace tovra::peers
