/*
 * Carries bytes to and from a mail server over a non-blocking socket, whose waits go through poll
 * so that they can be bounded and stopped. Stream's methods hand on to Impl, which owns the
 * socket, the TLS objects and one read buffer; reads take from that buffer and call fill() when it
 * holds too little. Both directions try the socket first and wait only when it is not ready, under
 * the deadline, the wait's own time-out and, for input, the low-speed limit. Nothing here locks,
 * so a stream must not be used by two threads at once.
 */
#include "net/stream/stream.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/amount_text.hpp"
#include "net/stream/progress_meter.hpp"
#include "net/stream/tls_library.hpp"

namespace tovra::net {
namespace {

constexpr const char* kClosed = "connection closed by the server";
constexpr std::size_t kChunk = 16 * 1024;

std::string system_error(int code) { return std::strerror(code); }

// Writing to a socket the peer has closed raises SIGPIPE, which would end the
// whole program. OpenSSL writes with write(2), so MSG_NOSIGNAL cannot help
// there: the signal is blocked for this thread while a TLS call runs, and a
// SIGPIPE it raised is taken off the pending set before the mask is restored.
class SigpipeBlock {
 public:
  // A SIGPIPE already pending belongs to someone else, so it is noted before the block starts and
  // the destructor then leaves it in place.
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        // A zero time-out makes sigtimedwait take what is pending and return at once instead of
        // waiting for a signal.
        timespec zero{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool was_pending_ = false;
};

// Waits until fd is ready for `events`: true when it is, false when the
// time-out passed first; a pulled stop signal ends the wait with kStopped.
Result<bool> poll_ready(int fd, short events, std::chrono::milliseconds timeout, const StopSignal* stop) {
  if (stop && stop->pulled()) return stopped();
  pollfd entries[2] = {{fd, events, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
  const nfds_t count = stop && stop->fd() >= 0 ? 2 : 1;
  for (;;) {
    int ready = ::poll(entries, count, static_cast<int>(timeout.count()));
    // Looked at before the result of poll, so a pull wins even when the socket became ready at the
    // same moment.
    if (stop && stop->pulled()) return stopped();
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return fail(system_error(errno));
  }
}

bool is_ip_address(const std::string& host) {
  in6_addr v6;
  in_addr v4;
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// Gives a connected, non-blocking socket that the caller must close; on every failure the socket
// is closed here.
Result<int> connect_one(const addrinfo& address, std::chrono::milliseconds timeout, const StopSignal* stop) {
  int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    address.ai_protocol);
  if (fd < 0) return fail(system_error(errno));
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    // close() may change errno, so the cause is kept first.
    int code = errno;
    ::close(fd);
    return fail(system_error(code));
  }
  Result<bool> ready = poll_ready(fd, POLLOUT, timeout, stop);
  if (!ready || !*ready) {
    ::close(fd);
    return ready ? fail("timed out connecting") : std::move(ready).take_error();
  }
  // A socket turns writable when connecting fails as well as when it succeeds; SO_ERROR tells the
  // two apart, with 0 for success.
  int code = 0;
  socklen_t size = sizeof code;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) != 0) code = errno;
  if (code != 0) {
    ::close(fd);
    return fail(system_error(code));
  }
  return fd;
}

}  // namespace

struct Stream::Impl {
  int fd = -1;
  const TlsLibrary* tls = nullptr;  // set by the first handshake
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  StreamOptions options;
  std::chrono::steady_clock::time_point deadline;  // of the current operation
  std::chrono::steady_clock::duration slow_waited{};
  std::size_t slow_bytes = 0;
  ProgressMeter progress;  // whether what arrives tells the heard clock
  bool timed_out = false;  // a wait ran out of time
  std::string buffer;  // bytes read and not yet consumed, from `offset` on
  std::size_t offset = 0;

  ~Impl() { shut(); }

  // The order matters: the TLS shutdown still writes to the socket, so the descriptor is closed
  // last. Each handle is reset once released, which lets close() and the destructor both run this.
  // The read buffer is left as it is, so bytes already received can still be taken.
  void shut() {
    if (ssl) {
      SigpipeBlock block;
      tls->shutdown(ssl);  // sends close_notify if it can; never waits for the reply
      tls->ssl_free(ssl);
      ssl = nullptr;
      tls->err_clear_error();
    }
    if (ctx) {
      tls->ctx_free(ctx);
      ctx = nullptr;
    }
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }

  std::size_t buffered() const { return buffer.size() - offset; }

  void start_operation(std::optional<std::chrono::steady_clock::time_point> end) {
    deadline = end.value_or(std::chrono::steady_clock::now() + options.operation_limit);
    restart_meter();
  }
  bool overdue() const { return std::chrono::steady_clock::now() >= deadline; }
  // A wait's own time-out, cut short by the deadline.
  std::chrono::milliseconds budget(std::chrono::milliseconds timeout) const {
    // Rounded up, so 200.3 ms left becomes 201 and not 200; a deadline already passed gives 0, and
    // plenty of time left gives the timeout itself.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), timeout);
  }

  // The low-speed meter: time spent waiting for the server's bytes, and the
  // bytes that came in that time.
  void restart_meter() {
    slow_waited = {};
    slow_bytes = 0;
  }
  // Reaching the threshold starts a new window and drops the surplus: with a limit of 1024, two
  // reads of 600 bytes make 1200, and both counters go back to zero. The heard clock follows its
  // own meter and does not affect this count.
  void count_received(std::size_t bytes) {
    if (progress.arrived(bytes, std::chrono::steady_clock::now()) && options.heard) options.heard->touch();
    slow_bytes += bytes;
    if (slow_bytes >= options.low_speed_bytes) restart_meter();
  }
  // A server taking what we send is not a silent one either: a large
  // message going up is as alive as one coming down.
  void heard_now() {
    if (options.heard) options.heard->touch();
  }
  bool too_slow_now() const { return options.low_speed_bytes > 0 && slow_waited >= options.low_speed_time; }

  // Sets the mark that timed_out() reports. A stop or a socket error does not pass through here,
  // so neither is taken for slowness.
  Error slowness(Error error) {
    timed_out = true;
    return error;
  }
  Error overdue_error() { return slowness(out_of_time(options)); }

  // Waits for `events` until this wait's own time-out, the deadline, or — when
  // waiting for the server to send — the end of the low-speed window.
  Status wait_until_ready(short events, std::chrono::milliseconds timeout, std::string_view what) {
    using std::chrono::ceil;
    using std::chrono::milliseconds;
    // Only waits for input count as the server's slowness; a wait for room to send has the write
    // time-out and the deadline.
    const bool metered = (events & POLLIN) != 0;
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The checks run from the widest limit to the narrowest, so when several have passed at once
      // the deadline is the one named.
      if (overdue()) return overdue_error();
      if (metered && too_slow_now()) return slowness(too_slow(options.low_speed_bytes, options.low_speed_time));
      const auto now = std::chrono::steady_clock::now();
      if (now >= give_up) return slowness(fail("timed out " + std::string(what)));
      // Rounding up keeps a remainder such as 0.4 ms from becoming a poll of 0 ms, which would
      // spin until the limit passed.
      milliseconds allowed = std::min(ceil<milliseconds>(give_up - now), ceil<milliseconds>(deadline - now));
      if (metered && options.low_speed_bytes > 0) {
        allowed = std::min(allowed, ceil<milliseconds>(options.low_speed_time - slow_waited));
      }
      Result<bool> ready = poll_ready(fd, events, std::max(allowed, milliseconds(0)), options.stop.get());
      // Counted even when the wait ended with data. With the default limits, a server that sends
      // one byte every 10 seconds never outlasts its 60-second read time-out, but after six such
      // waits a full minute is on the meter with 6 bytes to show for it, and the next wait fails.
      if (metered) slow_waited += std::chrono::steady_clock::now() - now;
      if (!ready) return std::move(ready).take_error();
      // A poll that merely ran out goes round again, and the checks at the top say which limit
      // ended it.
      if (*ready) return {};
    }
  }

  // Moves the offset instead of erasing, so many short lines out of one chunk cost no shifting:
  // taking 3 from "ab\ncd" gives "ab\n" and leaves offset 3 with 2 bytes buffered. The count must
  // not exceed buffered(), or the offset would pass the end of the buffer.
  std::string take(std::size_t count) {
    std::string out = buffer.substr(offset, count);
    offset += count;
    if (offset == buffer.size()) {
      buffer.clear();
      offset = 0;
    }
    return out;
  }

  // Waits for what a TLS call said it needs; anything else is the failure.
  Status tls_wait(int result, std::string_view what) {
    // Must follow the TLS call it asks about with no other OpenSSL call that touches the error
    // queue in between, because get_error reads that queue too.
    int code = tls->get_error(ssl, result);
    if (code == SSL_ERROR_WANT_READ) return wait_until_ready(POLLIN, options.read_timeout, what);
    if (code == SSL_ERROR_WANT_WRITE) return wait_until_ready(POLLOUT, options.write_timeout, what);
    if (code == SSL_ERROR_ZERO_RETURN) return fail(kClosed);
    if (code == SSL_ERROR_SYSCALL) {
      // Saved before error_text, whose calls may overwrite errno. A queued TLS reason is
      // preferred, then errno; with neither, the connection simply ended.
      int saved = errno;
      std::string queued = tls->error_text("");
      if (!queued.empty()) return fail(queued);
      return fail(saved == 0 ? kClosed : system_error(saved));
    }
    return fail(tls->error_text("TLS failure"));
  }

  // Appends at least one byte to the buffer, first dropping what was
  // consumed: a reply read line by line must not pile up behind the reader.
  Status fill() {
    char chunk[kChunk];
    if (fd < 0) return fail("the connection is closed");
    buffer.erase(0, offset);
    offset = 0;
    for (;;) {
      // Checked before every read, not only before waits: data that keeps
      // coming must not keep an operation alive past its end.
      if (overdue()) return overdue_error();
      if (ssl) {
        std::size_t got = 0;
        SigpipeBlock block;
        int result = tls->read_ex(ssl, chunk, sizeof chunk, &got);
        if (result == 1) {
          buffer.append(chunk, got);
          count_received(got);
          return {};
        }
        // A TLS read may need to write first, so tls_wait picks the direction from what OpenSSL
        // asked for. On success the read is tried again from the top, deadline check included.
        Status waited = tls_wait(result, "waiting for the server");
        if (!waited) return waited;
        continue;
      }
      ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got > 0) {
        buffer.append(chunk, static_cast<std::size_t>(got));
        count_received(static_cast<std::size_t>(got));
        return {};
      }
      if (got == 0) return fail(kClosed);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(system_error(errno));
      Status waited = wait_until_ready(POLLIN, options.read_timeout, "waiting for the server");
      if (!waited) return waited;
    }
  }

  // Needs an open socket in fd. The context and the session are stored in Impl as soon as they
  // exist, so a failure at any step leaves them for shut() to free.
  Status handshake(const std::string& server_name) {
    Result<const TlsLibrary*> library = tls_library();
    if (!library) return std::move(library).take_error();
    tls = *library;
    ctx = tls->ctx_new(tls->client_method());
    if (!ctx) return fail(tls->error_text("could not set up TLS"));
    tls->ctx_set_min_proto_version(ctx, TLS1_2_VERSION);
    // With peer verification on, a client handshake fails on a certificate that does not pass,
    // instead of completing and leaving the result to be looked up.
    tls->ctx_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    int loaded = options.ca_file.empty()
                     ? tls->ctx_set_default_verify_paths(ctx)
                     : tls->ctx_load_verify_locations(ctx, options.ca_file.c_str(), nullptr);
    if (loaded != 1) return fail("could not load trusted certificates: " + tls->error_text("unknown"));
    ssl = tls->ssl_new(ctx);
    if (!ssl) return fail(tls->error_text("could not set up TLS"));
    // Partial writes let write_ex report success after a single record, so write_all gets back to
    // its deadline check during a large message: 40,000 bytes can go as 16,384, 16,384 and 7,232.
    // The other mode lets a retried write pass its data at a different address.
    tls->set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    tls->set_fd(ssl, fd);
    // The expected name has to be set before connecting, since the handshake checks it. An address
    // is matched against the certificate's IP entries and is not sent as a server name, which TLS
    // allows only for host names.
    if (is_ip_address(server_name)) {
      tls->verify_param_set1_ip_asc(tls->get0_param(ssl), server_name.c_str());
    } else {
      tls->set_tlsext_host_name(ssl, server_name.c_str());
      tls->set1_host(ssl, server_name.c_str());
    }
    for (;;) {
      SigpipeBlock block;
      int result = tls->connect(ssl);
      if (result == 1) {
        restart_meter();  // the handshake's own waits say nothing of the reply to come
        return {};
      }
      int code = tls->get_error(ssl, result);
      if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
        Status waited = tls_wait(result, "during the TLS handshake");
        if (!waited) return waited;
        continue;
      }
      // The verify result is asked first because it names the cause, where the error queue would
      // give only a general failure. The queue is then emptied so that a later call does not pick
      // up this error.
      long verify = tls->get_verify_result(ssl);
      if (verify != X509_V_OK) {
        tls->err_clear_error();
        return fail(std::string("certificate verify failed: ") +
                    tls->verify_cert_error_string(verify));
      }
      // No waiting happens here: both codes that wait were handled above, so tls_wait only turns
      // the failure into words.
      Status failed = tls_wait(result, "during the TLS handshake");
      return fail("TLS handshake failed: " +
                  (failed.ok() ? std::string("unknown error") : failed.error()));
    }
  }
};

Error reply_over_limit(std::size_t limit) {
  return fail("the server sent more than " + describe_size(limit) + " in one reply");
}

Error out_of_time(const StreamOptions& options) {
  return fail("the operation ran past its time limit of " + describe_duration(options.operation_limit));
}

Error connection_failed(const std::string& where, bool timed_out, const std::string& cause) {
  // The bytes are the dash in UTF-8; the space after them also ends the last hex escape.
  constexpr std::string_view dash = " \xE2\x80\x94 ";
  if (timed_out) return fail(where + " stopped responding" + std::string(dash) + cause);
  return fail("could not reach " + where + std::string(dash) + cause);
}

// Without a deadline nothing has passed, so the answer is false whatever operation_limit says.
bool past_deadline(const StreamOptions& options) {
  return options.deadline && std::chrono::steady_clock::now() >= *options.deadline;
}

Error too_slow(std::size_t bytes, std::chrono::milliseconds time) {
  return fail("less than " + describe_size(bytes) + " arrived in " + describe_duration(time));
}

Stream::Stream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the header, because destroying the unique_ptr needs the complete Impl.
// A stream that was moved from holds no Impl, which is why the methods below test impl_ before
// using it.
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

Result<Stream> Stream::connect(std::string_view host_view, std::uint16_t port, Transport transport,
                               const StreamOptions& options) {
  std::string host(host_view);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (resolved != 0) return fail("could not resolve " + host + ": " + gai_strerror(resolved));
  // Owns the address list through every return below; the loop's pointers lead into it.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);

  // The lookup does not watch the signal, so a pull during it is noticed here, before any socket
  // is opened.
  if (options.stop && options.stop->pulled()) return stopped();
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->start_operation(options.deadline);
  std::string last_error = "no address to connect to";
  for (addrinfo* address = found; address; address = address->ai_next) {
    if (impl->overdue()) return impl->overdue_error();
    // Each address gets its own connect time-out, but all share the deadline: with 90 seconds left
    // and a time-out of 60, a silent first address uses 60 and the second gets 30.
    Result<int> fd = connect_one(*address, impl->budget(options.connect_timeout), options.stop.get());
    if (fd) {
      // From here on Impl owns the socket, so a failed handshake closes it when impl goes out of
      // scope.
      impl->fd = *fd;
      break;
    }
    last_error = impl->overdue() ? impl->overdue_error().message : fd.error();
  }
  if (impl->fd < 0) return fail(last_error);
  // Sends small commands at once instead of holding them back for an acknowledgement. The result
  // is ignored, as a refusal would cost only speed.
  int on = 1;
  ::setsockopt(impl->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (transport == Transport::tls) {
    Status secured = impl->handshake(host);
    if (!secured) return std::move(secured).take_error();
  }
  return Stream(std::move(impl));
}

Status Stream::start_tls(std::string_view server_name) {
  if (!impl_ || impl_->fd < 0) return fail("the connection is closed");
  if (impl_->ssl) return fail("the connection is already secured");
  // Bytes buffered now came in plain text; kept, they would be handed out after the upgrade as
  // though they had arrived over TLS.
  if (impl_->buffered() > 0) return fail("the server sent data before the TLS handshake");
  return impl_->handshake(std::string(server_name));
}

void Stream::start_operation(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (impl_) impl_->start_operation(deadline);
}

// The options hold shared ownership because poll_ready works with a bare pointer, which has to
// stay valid for the whole wait. Call it between operations, not while one is running.
void Stream::watch(std::shared_ptr<StopSignal> stop, std::shared_ptr<HeardClock> heard) {
  if (!impl_) return;
  impl_->options.stop = std::move(stop);
  impl_->options.heard = std::move(heard);
}

const StreamOptions& Stream::options() const {
  // Static, so the reference stays good for a stream that was moved from.
  static const StreamOptions kClosedOptions;
  return impl_ ? impl_->options : kClosedOptions;
}

bool Stream::timed_out() const { return impl_ && impl_->timed_out; }
bool Stream::is_tls() const { return impl_ && impl_->ssl; }
bool Stream::is_open() const { return impl_ && impl_->fd >= 0; }

void Stream::close() {
  if (impl_) impl_->shut();
}

bool Stream::has_unread_input() const {
  if (!impl_ || impl_->fd < 0) return false;
  if (impl_->buffered() > 0) return true;
  pollfd entry{impl_->fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  // Poll reports a hang-up or an error even though only input was asked for, so a broken
  // connection counts here too.
  return ready > 0;
}

Result<std::string> Stream::read_some() {
  if (!impl_) return fail("the connection is closed");
  if (impl_->buffered() == 0) {
    Status filled = impl_->fill();
    if (!filled) return std::move(filled).take_error();
  }
  return impl_->take(impl_->buffered());
}

// Fails on length without consuming anything, so the overlong line stays buffered. The limit
// includes the line ending: with max_line 65,536, a line feed at index 65,535 is accepted and one
// at 65,536 is not.
Result<std::string> Stream::read_line() {
  if (!impl_) return fail("the connection is closed");
  std::size_t searched = 0;
  for (;;) {
    std::string_view pending(impl_->buffer.data() + impl_->offset, impl_->buffered());
    std::size_t end = pending.find('\n', searched);
    if (end != std::string_view::npos) {
      if (end + 1 > impl_->options.max_line) break;
      std::string line = impl_->take(end + 1);
      line.pop_back();
      // One carriage return at most is dropped, so "OK\r\r\n" gives "OK\r"; a bare "\r\n" gives an
      // empty line, which is a success.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (pending.size() >= impl_->options.max_line) break;
    // Bytes already searched are skipped after the next fill. The position counts from the first
    // unread byte, so it still holds when fill() erases the consumed part before it.
    searched = pending.size();
    Status filled = impl_->fill();
    if (!filled) return std::move(filled).take_error();
  }
  return fail("the server sent a line longer than " + std::to_string(impl_->options.max_line) +
              " bytes");
}

// A count of 0 gives an empty string without touching the socket. The count has no ceiling here
// and the buffer grows to meet it, so the caller must bound it. If a read fails midway, the bytes
// that did arrive stay buffered.
Result<std::string> Stream::read_exact(std::size_t count) {
  if (!impl_) return fail("the connection is closed");
  while (impl_->buffered() < count) {
    Status filled = impl_->fill();
    if (!filled) return std::move(filled).take_error();
  }
  return impl_->take(count);
}

// A failure may come after part of the bytes has gone out, and the caller is not told how much, so
// sending the same request again on this stream could repeat its beginning. Empty input succeeds
// at once on an open stream.
Status Stream::write_all(std::string_view bytes) {
  if (!impl_ || impl_->fd < 0) return fail("the connection is closed");
  impl_->restart_meter();  // a request: the wait for its answer starts now
  while (!bytes.empty()) {
    if (impl_->overdue()) return impl_->overdue_error();
    if (impl_->ssl) {
      std::size_t written = 0;
      SigpipeBlock block;
      int result = impl_->tls->write_ex(impl_->ssl, bytes.data(), bytes.size(), &written);
      if (result == 1) {
        bytes.remove_prefix(written);
        impl_->heard_now();
        continue;
      }
      Status waited = impl_->tls_wait(result, "sending to the server");
      if (!waited) return waited;
      continue;
    }
    // A plain send can suppress SIGPIPE by flag, so this path needs no SigpipeBlock. It may take
    // only part of the bytes; the loop sends the rest.
    ssize_t written = ::send(impl_->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      impl_->heard_now();
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(system_error(errno));
    // Only a full send buffer gets this far; once there is room, the loop checks the deadline
    // again before it sends.
    Status waited = impl_->wait_until_ready(POLLOUT, impl_->options.write_timeout, "sending to the server");
    if (!waited) return waited;
  }
  return {};
}

}  // namespace tovra::net
