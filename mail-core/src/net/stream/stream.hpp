#pragma once
// One byte stream to a mail server: plain TCP, TLS from the first byte, or
// plain TCP upgraded to TLS later (STARTTLS, STLS). IMAP, POP3 and SMTP all
// speak over it, so it knows nothing of any of them.
//
// Every wait is bounded: connecting, reading and writing each give up after
// their time-out, so a silent server fails its own operation instead of
// holding the caller (and any lock it holds) for ever. A server that sends
// next to nothing fails at the low-speed limit, and a whole operation (for
// the engine, a whole command) must end by its deadline, so a server that
// sends a byte now and then cannot hold it either.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/stream/heard_clock.hpp"
#include "net/stream/stop_signal.hpp"

namespace tovra::net {

struct StreamOptions {
  std::chrono::milliseconds connect_timeout{60'000};
  std::chrono::milliseconds read_timeout{60'000};
  std::chrono::milliseconds write_timeout{60'000};
  // Certificates to trust instead of the system's store; empty means the
  // system's store (which honours SSL_CERT_FILE and SSL_CERT_DIR).
  std::string ca_file;
  // The longest line read_line accepts, end of line included.
  std::size_t max_line = 64 * 1024;

  // How long one whole operation may take, however steadily the server keeps
  // sending. The engine starts this clock once per command (AppState's
  // connections), and every connection and pooled operation of the command
  // shares it; a connection opened without a deadline starts it when it
  // opens. Ten minutes is far more than real work needs: a window of 10,000
  // message summaries (some 20 MB) arrives in that time over a 300 kbit/s
  // line, and the largest message we accept (128 MiB) over 2 Mbit/s.
  std::chrono::milliseconds operation_limit{10 * 60'000};
  // The end of the operation or command already under way; none starts a new
  // clock of operation_limit.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // The low-speed limit: a server that sends fewer than low_speed_bytes while
  // we wait low_speed_time for it is too slow to go on with. Only time spent
  // waiting for the server counts, and the count starts again with each
  // operation and each request we send, so a server that thinks before it
  // answers is not slow; one that then sends a byte now and then is, and
  // fails within a minute instead of at the deadline. A real download, even
  // at a few kB/s, passes it many times over. Zero bytes turns it off.
  std::size_t low_speed_bytes = 1024;
  std::chrono::milliseconds low_speed_time{60'000};
  // The most one reply may hold in memory: the untagged data of one IMAP
  // command, one POP3 multi-line reply, one SMTP reply. The stream does not
  // use it; the protocol sessions over it do. 256 MiB is twice the largest
  // message we accept and some ten times a window of 10,000 real message
  // summaries, yet it stops a server that sends without end long before the
  // machine runs out of memory.
  std::size_t max_reply = 256u * 1024 * 1024;
  // When the command these connections serve began, as the engine counts the
  // changes of accounts (engine/state/account_work.hpp): work for an account
  // changed since then is not done. None: the work is current.
  std::optional<std::uint64_t> begun;
  // The off switch of the work these connections serve, if it has one: once
  // pulled, connecting and every wait fail at once with kStopped.
  std::shared_ptr<StopSignal> stop;
  // Set as the server's bytes arrive at a minimum rate (progress_meter.hpp)
  // and as it takes what we send, if given: how those waiting for this work
  // know the server is getting on with it (engine/state/account_work.hpp).
  std::shared_ptr<HeardClock> heard;
  // How long making a connection may take in all (reaching the server, TLS,
  // its greeting, signing in) when that is less than the deadline leaves;
  // none: the deadline alone. The stream does not use it; the engine's
  // pooled work sets it to the accounts' patience, so a connection that
  // cannot be made holds the account no longer than a caller waits for it.
  std::optional<std::chrono::milliseconds> connect_limit;
};

// "the server sent more than {limit} in one reply": how every protocol over
// the stream fails a reply that passes max_reply.
Error reply_over_limit(std::size_t limit);

// "less than {bytes} arrived in {time}": the low-speed limit.
Error too_slow(std::size_t bytes, std::chrono::milliseconds time);

// "the operation ran past its time limit of {operation_limit}": the deadline.
Error out_of_time(const StreamOptions& options);
// Whether options carry a deadline that has passed: work not yet begun then
// fails with out_of_time at once, without a connection.
bool past_deadline(const StreamOptions& options);

// How a failed connection is said: "could not reach {where} — {cause}", or,
// for a server that was reached and then ran out of time (in the TLS
// handshake, say), "{where} stopped responding — {cause}": nothing about
// reaching it went wrong.
Error connection_failed(const std::string& where, bool timed_out, const std::string& cause);

enum class Transport { plain, tls };

class Stream {
 public:
  // Resolves host, tries each address in turn until one accepts, and with
  // Transport::tls completes the TLS handshake before returning.
  // Errors name the cause: "could not resolve …", "connection refused",
  // "timed out connecting", "certificate verify failed: …".
  static Result<Stream> connect(std::string_view host, std::uint16_t port, Transport transport,
                                const StreamOptions& options = {});

  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();

  // Upgrades the open plain connection to TLS, checking the certificate
  // against server_name (a host name or an IP address). Bytes already read
  // but not consumed make the upgrade fail: a server must not send anything
  // between its STARTTLS reply and the handshake.
  Status start_tls(std::string_view server_name);
  bool is_tls() const;

  // Some bytes: what is buffered, else what one read from the socket gives.
  // At end of stream: "connection closed by the server".
  Result<std::string> read_some();
  // One line, its CRLF (or bare LF) removed. A line longer than max_line
  // fails with "the server sent a line longer than {} bytes".
  Result<std::string> read_line();
  // Exactly count bytes.
  Result<std::string> read_exact(std::size_t count);

  Status write_all(std::string_view bytes);

  // Starts the clock of a new operation: it must be over by `deadline`, or
  // operation_limit from now. Past it, every read and write fails with "the
  // operation ran past its time limit of {operation_limit}".
  void start_operation(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  // The stop signal and the heard clock of the work now using the stream,
  // in place of those it was opened with; none stops (or tells) nothing.
  void watch(std::shared_ptr<StopSignal> stop, std::shared_ptr<HeardClock> heard = nullptr);
  const StreamOptions& options() const;
  // Whether the last failure was the server's slowness rather than the
  // connection's end or an error: a wait past its time-out, the low-speed
  // limit, or the deadline.
  bool timed_out() const;

  // Whether the server has sent something not yet read, or closed the
  // connection: bytes buffered, or a socket readable at once (a poll that
  // does not wait). On a connection nobody is using that is a goodbye.
  bool has_unread_input() const;

  // Closes the socket at once (no TLS close_notify wait).
  void close();
  bool is_open() const;

 private:
  struct Impl;
  explicit Stream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovra::net
