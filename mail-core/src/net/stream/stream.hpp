#pragma once
// One byte stream to a mail server: plain TCP, TLS from the first byte, or
// plain TCP upgraded to TLS later (STARTTLS, STLS). IMAP, POP3 and SMTP all
// speak over it, so it knows nothing of any of them.
//
// Every wait is bounded: connecting, reading and writing each give up after
// their time-out, so a silent server fails its own operation instead of
// holding the caller (and any lock it holds) for ever.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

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
};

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

  // Closes the socket at once (no TLS close_notify wait).
  void close();
  bool is_open() const;

 private:
  struct Impl;
  explicit Stream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovra::net
