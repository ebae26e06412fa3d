#include "peers/slow_proxy.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "peers/process.hpp"

namespace tovra::peers {
namespace {

using namespace std::chrono_literals;

// How often every wait looks at the switches; a rate is kept in slices of it.
constexpr auto kTick = 20ms;
constexpr int kTickMs = 20;
constexpr std::size_t kChunk = 64 * 1024;

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

SlowProxy::SlowProxy(unsigned short upstream_port) : upstream_(upstream_port) {
  listener_ = listen_on_loopback(16, &port_);
  if (listener_ < 0) throw std::runtime_error("the slow proxy could not listen");
  acceptor_ = std::thread([this] { serve(); });
}

SlowProxy::~SlowProxy() {
  stopping_ = true;
  acceptor_.join();
  std::lock_guard lock(threads_mutex_);
  for (std::thread& thread : threads_) thread.join();
  ::close(listener_);
}

void SlowProxy::serve() {
  while (!stopping_) {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, kTickMs) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const std::size_t number = accepted_++;
    std::lock_guard lock(threads_mutex_);
    threads_.emplace_back([this, client, number] { pass(client, number); });
  }
}

// Passes bytes both ways until either side hangs up or the proxy stops; the
// server's side at most rate_ bytes a second, in slices of a tick.
void SlowProxy::pass(int client, std::size_t number) {
  int server = connect_to_loopback(upstream_, 0);  // reads wait in poll, never in recv
  char buffer[kChunk];
  while (server >= 0 && !stopping_) {
    if (number < silenced_below_) {
      std::this_thread::sleep_for(kTick);
      continue;
    }
    pollfd entries[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (::poll(entries, 2, kTickMs) <= 0) continue;
    if (entries[0].revents != 0) {
      ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0 || !send_all(server, buffer, static_cast<std::size_t>(got))) break;
    }
    if (entries[1].revents != 0) {
      const std::size_t rate = rate_;
      const std::size_t slice = rate == 0 ? sizeof buffer : std::clamp<std::size_t>(rate * kTickMs / 1000, 1, sizeof buffer);
      ssize_t got = ::recv(server, buffer, slice, 0);
      if (got <= 0 || !send_all(client, buffer, static_cast<std::size_t>(got))) break;
      if (rate != 0) std::this_thread::sleep_for(kTick);
    }
  }
  if (server >= 0) ::close(server);
  ::close(client);
}

}  // namespace tovra::peers
