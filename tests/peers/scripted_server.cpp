/*
 * Plays a prepared script to TCP clients on loopback, one connection after another, and notes
 * where they depart from it. The chained calls append steps to the last list in connections_;
 * start() hands the lists to a background thread, which accepts a client for each list and runs
 * its steps. Differences gather as text in failures_, which finish() returns after joining the
 * thread. Apart from the atomic count of accepted connections this state has no lock, so the
 * script must be complete before start() and the results read after finish().
 */
#include "peers/scripted_server.hpp"

#include "peers/process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace tovra::peers {
namespace {

// How long the script waits for a client before it calls the test failed;
// only a guard against a hung test, never reached when the client behaves.
constexpr int kPatienceMs = 20'000;
// Where an endless reply gives up: a client without a limit then fails its
// test instead of taking all the machine's memory.
constexpr std::size_t kFloodBytes = 512u * 1024 * 1024;

// Shows line ends as visible \r and \n, so that a failure stays on one line and a missing CR can
// be seen. Other bytes pass unchanged.
std::string printable(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// True also when the client has hung up, which the caller's recv then reports as 0 or an error.
// False means that the time ran out or poll itself failed.
bool wait_readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, kPatienceMs) > 0;
}

}  // namespace

ScriptedServer::ScriptedServer() {
  // Listening begins here, not in start(): the port is known while the script is still being
  // written, and a client that connects early waits in the backlog.
  listener_ = listen_on_loopback(8, &port_);
}

ScriptedServer::~ScriptedServer() {
  // Destroying a joinable std::thread ends the program, so the thread is joined even when the test
  // never called finish(). The listener is closed after that because the thread accepts on it.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

ScriptedServer& ScriptedServer::send(std::string bytes) {
  // connections_ starts with one empty list, so back() is valid from the first step on.
  connections_.back().push_back({Step::Kind::send, std::move(bytes)});
  return *this;
}
ScriptedServer& ScriptedServer::expect(std::string bytes) {
  connections_.back().push_back({Step::Kind::expect, std::move(bytes)});
  return *this;
}
ScriptedServer& ScriptedServer::close() {
  connections_.back().push_back({Step::Kind::close, {}});
  return *this;
}
ScriptedServer& ScriptedServer::hold() {
  connections_.back().push_back({Step::Kind::hold, {}});
  return *this;
}
ScriptedServer& ScriptedServer::flood(std::string unit) {
  // The unit must not be empty: flood() repeats it until a batch is full.
  connections_.back().push_back({Step::Kind::flood, std::move(unit)});
  return *this;
}
ScriptedServer& ScriptedServer::trickle(std::string unit, std::chrono::milliseconds interval) {
  // The unit must not be empty here either, as trickle() takes its position modulo the unit's
  // size.
  connections_.back().push_back({Step::Kind::trickle, std::move(unit), interval});
  return *this;
}
ScriptedServer& ScriptedServer::send_slowly(std::string bytes, std::size_t piece, std::chrono::milliseconds interval) {
  // The piece must be at least 1, since send_slowly() advances by it.
  connections_.back().push_back({Step::Kind::send_slowly, std::move(bytes), interval, piece});
  return *this;
}
ScriptedServer& ScriptedServer::next_connection() {
  // Each call adds one client that has to come: two calls make a script of three connections, and
  // serve() reports the first that stays away.
  connections_.emplace_back();
  return *this;
}

void ScriptedServer::start() { thread_ = std::thread([this] { serve(); }); }

std::string ScriptedServer::finish() {
  if (thread_.joinable()) thread_.join();
  return failures_;
}

// Polls without waiting, so it counts the connections already in the backlog at this moment. It
// accepts on the same listener as serve(), which must have ended, or the two would take each
// other's clients.
std::size_t ScriptedServer::extra_connections() {
  std::size_t extra = 0;
  for (;;) {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) return extra;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return extra;
    ::close(fd);
    ++extra;
  }
}

void ScriptedServer::serve() {
  for (std::size_t index = 0; index < connections_.size(); ++index) {
    // When a client does not come, the rest of the script is given up, so the wait is not repeated
    // for every connection left. A mismatch inside a connection ends just that one, and the next
    // is still served.
    if (!wait_readable(listener_)) {
      failures_ += "connection " + std::to_string(index + 1) + " never came\n";
      return;
    }
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      failures_ += "accept failed\n";
      return;
    }
    // Counted before the steps run, so a test can see the connection while its script is under
    // way.
    ++accepted_;
    serve_connection(fd, connections_[index]);
    ::close(fd);
  }
}

// Returning is how a step ends the connection, because serve() closes fd right afterwards. An
// early return also skips the check for unexpected bytes at the end.
void ScriptedServer::serve_connection(int fd, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::Kind::send:
        ::send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
        break;
      case Step::Kind::close:
        return;
      case Step::Kind::flood:
        flood(fd, step.bytes);
        return;
      case Step::Kind::trickle:
        trickle(fd, step.bytes, step.interval);
        return;
      case Step::Kind::send_slowly:
        if (!send_slowly(fd, step)) return;
        break;
      // What the client writes during the silence is kept in received_ and is no failure; the
      // failure is staying connected without a word for kPatienceMs.
      case Step::Kind::hold: {
        char sink[4096];
        while (wait_readable(fd)) {
          ssize_t got = ::recv(fd, sink, sizeof sink, 0);
          if (got <= 0) return;
          received_.append(sink, static_cast<std::size_t>(got));
        }
        failures_ += "the client never closed the silent connection\n";
        return;
      }
      case Step::Kind::expect: {
        std::string got;
        while (got.size() < step.bytes.size()) {
          if (!wait_readable(fd)) break;
          char chunk[4096];
          // Asks for no more than is still missing, so the bytes of a following line stay in the
          // socket for the next step. With "a1 NOOP\r\n" expected (9 bytes) and 4 received, this
          // reads 5 at most.
          ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, step.bytes.size() - got.size()), 0);
          if (n <= 0) break;
          got.append(chunk, static_cast<std::size_t>(n));
        }
        // Recorded before the comparison, so received() shows the wrong bytes too. A time-out or
        // hang-up leaves got short, which fails the same comparison.
        received_ += got;
        if (got != step.bytes) {
          failures_ += "expected \"" + printable(step.bytes) + "\", got \"" + printable(got) + "\"\n";
          return;
        }
        break;
      }
    }
  }
  // End of script: wait for the client to hang up, so that bytes it writes
  // after the last expected line are caught too.
  char extra[4096];
  while (wait_readable(fd)) {
    ssize_t n = ::recv(fd, extra, sizeof extra, 0);
    if (n <= 0) return;
    failures_ += "unexpected \"" + printable(std::string(extra, static_cast<std::size_t>(n))) + "\"\n";
  }
}

// Reads once without blocking. Having nothing to read (EAGAIN) still counts as connected; 0 bytes
// or another error means the client is gone.
bool ScriptedServer::take_input(int fd) {
  char chunk[4096];
  ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
  if (got > 0) {
    received_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void ScriptedServer::flood(int fd, const std::string& unit) {
  std::string batch;
  while (batch.size() < 64 * 1024) batch += unit;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  std::size_t total = 0;
  while (std::chrono::steady_clock::now() < give_up && total < kFloodBytes) {
    pollfd entry{fd, POLLIN | POLLOUT, 0};
    if (::poll(&entry, 1, kPatienceMs) <= 0) break;
    // The client's input is drained during the flood, and its hang-up is noticed here even when
    // the socket takes no more output. poll reports POLLHUP and POLLERR without being asked.
    if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) && !take_input(fd)) return;
    if (entry.revents & POLLOUT) {
      // Whole units only: a batch sent in part goes on where it stopped.
      std::size_t at = total % batch.size();
      ssize_t sent = ::send(fd, batch.data() + at, batch.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;  // the client hung up
      if (sent > 0) total += static_cast<std::size_t>(sent);
    }
  }
  failures_ += "the client was still reading the endless reply after " + std::to_string(total) + " bytes\n";
}

bool ScriptedServer::send_slowly(int fd, const Step& step) {
  // What the client writes meanwhile is left for the next expected step.
  for (std::size_t at = 0; at < step.bytes.size(); at += step.piece) {
    std::this_thread::sleep_for(step.interval);
    const std::size_t size = std::min(step.piece, step.bytes.size() - at);
    if (::send(fd, step.bytes.data() + at, size, MSG_NOSIGNAL) < 0) return false;
  }
  return true;
}

void ScriptedServer::trickle(int fd, const std::string& unit, std::chrono::milliseconds interval) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  for (std::size_t next = 0; std::chrono::steady_clock::now() < give_up; next = (next + 1) % unit.size()) {
    pollfd entry{fd, POLLIN, 0};
    // The poll doubles as the pause between bytes. Input from the client ends it early, so the
    // next byte may then go out before the interval is over.
    if (::poll(&entry, 1, static_cast<int>(interval.count())) > 0 && !take_input(fd)) return;
    if (::send(fd, &unit[next], 1, MSG_NOSIGNAL) < 0) return;  // the client hung up
  }
  failures_ += "the client was still waiting on the trickle after " + std::to_string(kPatienceMs) + " ms\n";
}

// Appends to the current connection, so a script with several connections needs it once for each
// that signs in. The user goes between the quotes unescaped.
ScriptedServer& imap_signed_in(ScriptedServer& server, std::string_view user) {
  return server.send("* OK Scripted ready.\r\n")
      .expect("a1 LOGIN \"" + std::string(user) + "\" \"pw\"\r\n")
      .send("a1 OK\r\n")
      .expect("a2 LIST \"\" \"%\"\r\n")
      .send("a2 OK\r\n");
}

ScriptedServer& imap4d_signed_in(ScriptedServer& server, std::string_view user, std::string_view password) {
  return server.send("* OK IMAP4rev1 Debian GNU Mailutils 3.15\r\n")
      .expect("a1 LOGIN \"" + std::string(user) + "\" \"" + std::string(password) + "\"\r\n")
      .send("a1 OK LOGIN Completed\r\n")
      .expect("a2 LIST \"\" \"%\"\r\n")
      .send("* LIST (\\NoInferiors) \"/\" INBOX\r\n* LIST () \"/\" Trash\r\na2 OK LIST Completed\r\n");
}

std::string imap_summary_reply(int sequence, int uid, std::string_view flags, std::string_view subject) {
  // The seconds are 10 + uid % 50, so they keep two digits from 10 to 59: uid 7 gives 17, and uid
  // 57 gives 17 again.
  const std::string headers = "Subject: " + std::string(subject) +
                              "\r\nFrom: Ann <ann@example.test>\r\nDate: Mon, 1 Jun 2026 10:00:" +
                              std::to_string(10 + uid % 50) + " +0000\r\n\r\n";
  // The number in braces is an IMAP literal's length and must match the headers byte for byte,
  // CRLFs and blank line included, or the client would look for the closing parenthesis in the
  // wrong place. Subject "Hi" gives {83}.
  return "* " + std::to_string(sequence) + " FETCH (UID " + std::to_string(uid) + " FLAGS (" + std::string(flags) +
         ") INTERNALDATE \"01-Jun-2026 10:00:00 +0000\" RFC822.SIZE 120 BODY[HEADER.FIELDS (SUBJECT FROM DATE)] {" +
         std::to_string(headers.size()) + "}\r\n" + headers + ")\r\n";
}

}  // namespace tovra::peers
