#include "oauth/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "oauth/sign_in_page.hpp"

namespace tovra {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequestBytes = 8192;
// Browsers open a few connections at once; more than this pending at one time
// only costs file descriptors, so the oldest is dropped.
constexpr std::size_t kMaxPending = 32;
constexpr std::chrono::milliseconds kWriteLimit{5000};

std::string system_text(int error) { return std::strerror(error); }

struct Pending {
  int fd;
  std::string data;
  Clock::time_point deadline;
};

int poll_wait_ms(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Reads what has arrived; true when the request line is complete or no more
// will come (end, error, or the size bound).
bool read_more(Pending& pending) {
  char buffer[2048];
  while (pending.data.size() < kMaxRequestBytes) {
    const std::size_t room = std::min(sizeof buffer, kMaxRequestBytes - pending.data.size());
    const ssize_t n = recv(pending.fd, buffer, room, MSG_DONTWAIT);
    if (n > 0) {
      pending.data.append(buffer, static_cast<std::size_t>(n));
      if (pending.data.find('\n') != std::string::npos) return true;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n < 0 && errno == EINTR) continue;
    return true;  // closed by the browser, or a read error: judged on what came
  }
  return true;
}

// Discards what the browser sent beyond the request line, so closing does not
// reset the connection before it has read the page.
void drain(int fd) {
  char buffer[2048];
  while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

void answer_and_close(int fd, std::string_view message) {
  drain(fd);
  (void)write_sign_in_page(fd, message);  // a browser that went away misses its page
  shutdown(fd, SHUT_WR);
  drain(fd);
  close(fd);
}

// The connections the browser opened whose request has not come yet, in the
// order they were accepted; closed when the wait ends, however it ends.
class PendingRequests {
 public:
  PendingRequests() = default;
  PendingRequests(const PendingRequests&) = delete;
  PendingRequests& operator=(const PendingRequests&) = delete;
  ~PendingRequests() {
    for (Pending& p : pending_) close(p.fd);
  }

  // Connections that never sent their request line in time are dropped
  // without an answer; the browser opens a new one when it needs one.
  void drop_late(Clock::time_point now) {
    std::erase_if(pending_, [&](const Pending& p) {
      if (p.deadline > now) return false;
      close(p.fd);
      return true;
    });
  }

  Clock::time_point next_deadline(Clock::time_point end) const {
    for (const Pending& p : pending_) end = std::min(end, p.deadline);
    return end;
  }

  // The listener first, then each connection.
  std::vector<pollfd> poll_set(int listener) const {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (const Pending& p : pending_) fds.push_back({p.fd, POLLIN, 0});
    return fds;
  }

  void add(int connection, Clock::time_point deadline) {
    if (pending_.size() >= kMaxPending) {
      close(pending_.front().fd);
      pending_.erase(pending_.begin());
    }
    pending_.push_back({connection, {}, deadline});
  }

  // Answers every request that is complete now, in the order its connection
  // was accepted; the first verdict that ends the wait, if any.
  std::optional<CallbackVerdict> answer_ready(std::vector<pollfd>& fds, std::string_view state,
                                              bool& saw_wrong_state) {
    for (std::size_t i = 0; i < pending_.size();) {
      if ((fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) == 0 || !read_more(pending_[i])) {
        ++i;
        continue;
      }
      const Pending done = pending_[i];
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      CallbackVerdict verdict = judge_callback(done.data, state);
      answer_and_close(done.fd, verdict.page);
      if (verdict.outcome == CallbackVerdict::Outcome::wrong_state) saw_wrong_state = true;
      if (verdict.outcome == CallbackVerdict::Outcome::code || verdict.outcome == CallbackVerdict::Outcome::refused) {
        return verdict;
      }
    }
    return std::nullopt;
  }

 private:
  std::vector<Pending> pending_;
};

// A new connection, or none when there was nothing to take after all (a
// browser that gave up on it before it was taken, or a signal).
Result<std::optional<int>> accept_connection(int listener) {
  const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (connection >= 0) return std::optional<int>(connection);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return std::optional<int>();
  return fail("sign-in listener failed: " + system_text(errno));
}

}  // namespace

Result<LoopbackListener> LoopbackListener::open() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail("could not open a local port for sign-in: " + system_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
    const int error = errno;
    close(fd);
    return fail("could not open a local port for sign-in: " + system_text(error));
  }
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    close(fd);
    return fail(system_text(error));
  }
  return LoopbackListener(fd, ntohs(address.sin_port));
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept : fd_(other.fd_), port_(other.port_) {
  other.fd_ = -1;
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) close(fd_);
}

Result<RedirectResult> LoopbackListener::wait_for_redirect(std::string_view state, std::chrono::milliseconds limit,
                                                           std::chrono::milliseconds read_limit) {
  const Clock::time_point end = Clock::now() + limit;
  PendingRequests pending;
  bool saw_wrong_state = false;
  while (true) {
    const Clock::time_point now = Clock::now();
    if (now >= end) {
      if (saw_wrong_state) return fail("sign-in state did not match \u2014 start again");
      return fail("sign-in timed out \u2014 the browser never came back");
    }
    pending.drop_late(now);
    std::vector<pollfd> fds = pending.poll_set(fd_);
    const int ready = poll(fds.data(), fds.size(), poll_wait_ms(pending.next_deadline(end)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail("sign-in listener failed: " + system_text(errno));
    }
    if (auto verdict = pending.answer_ready(fds, state, saw_wrong_state)) {
      return RedirectResult{verdict->outcome == CallbackVerdict::Outcome::refused, std::move(verdict->detail)};
    }
    if (fds[0].revents & POLLIN) {
      auto accepted = accept_connection(fd_);
      if (!accepted) return std::move(accepted).take_error();
      if (accepted->has_value()) pending.add(**accepted, Clock::now() + read_limit);
    }
  }
}

Status write_sign_in_page(int connection, std::string_view message) {
  const std::string bytes = sign_in_response(message);
  std::string_view rest = bytes;
  const Clock::time_point end = Clock::now() + kWriteLimit;
  while (!rest.empty()) {
    const ssize_t n = send(connection, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{connection, POLLOUT, 0};
      const int ready = poll(&out, 1, poll_wait_ms(end));
      if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
      return fail(ready == 0 ? "the browser did not take the page in time" : system_text(errno));
    }
    return fail(system_text(errno));
  }
  return {};
}

}  // namespace tovra
