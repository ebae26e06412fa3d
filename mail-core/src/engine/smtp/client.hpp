#pragma once
// Our SMTP client (RFC 5321): connection over the shared stream (plain, TLS
// from the first byte, or STARTTLS), EHLO, sign-in, MAIL FROM, RCPT TO, DATA,
// NOOP and QUIT. It keeps the server's own reply texts in its errors
// ("permanent error (535): 5.7.8 …"), because the explanation shown to the
// user is read from them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "net/stream/stream.hpp"
#include "engine/smtp/reply.hpp"

namespace tovra::smtp {

enum class Encryption { implicit_tls, starttls, none };

struct Credentials {
  std::string user;
  std::string secret;
  // In order of preference; the first one the server offers is used.
  std::vector<std::string> mechanisms;
};

struct SmtpSettings {
  std::string server;  // also the name the certificate must carry
  std::uint16_t port = 0;
  Encryption encryption = Encryption::starttls;
  std::optional<Credentials> credentials;  // none: no sign-in
  // Connect, read and write time-outs (60 seconds each), the limit of one
  // delivery (the whole connection) and of a reply, and the trust store.
  net::StreamOptions stream;
};

class SmtpClient {
 public:
  // Connects, reads the greeting, says EHLO, secures the connection as set
  // (STARTTLS is required when asked for) and signs in when credentials are
  // set.
  static Result<SmtpClient> open(const SmtpSettings& settings);

  // One message: MAIL FROM, RCPT TO for each recipient in order, DATA with
  // the message dot-stuffed. Addresses must be valid mailbox addresses. A
  // message with bytes above 127 needs 8BITMIME, non-ASCII addresses need
  // SMTPUTF8; without them the client refuses before MAIL FROM.
  Status send(std::string_view from, const std::vector<std::string>& recipients, std::string_view message);

  Status noop();
  // QUIT and its reply; the connection is closed whatever happened.
  Status quit();

  const Extensions& extensions() const { return extensions_; }

 private:
  explicit SmtpClient(net::Stream stream) : stream_(std::move(stream)) {}

  Result<Reply> read_reply();
  // Writes one command line and reads its reply; a line break inside the
  // command is refused before anything is written.
  Result<Reply> command(std::string_view line);
  // The reply when its code is one of `accepted`, else its error text.
  Result<Reply> expect(std::string_view line, std::initializer_list<int> accepted);
  Status hello();
  Status sign_in(const Credentials& credentials);

  net::Stream stream_;
  Extensions extensions_;
};

}  // namespace tovra::smtp
