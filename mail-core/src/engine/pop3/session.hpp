#pragma once
// One POP3 conversation: the connection (plain, TLS from the first byte, or
// upgraded with STLS), the sign-in, and the line protocol on top of it. A
// session lives for one fetch or one sign-in test and is never pooled.
//
// Every read and write waits at most the stream's time-out (60 seconds unless
// the caller's options say otherwise), so a silent server fails the operation
// with "the server stopped responding: …" instead of holding the caller. The
// whole session is one operation under the stream's operation limit, and a
// multi-line reply may hold at most its max_reply bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/stream/stream.hpp"
#include "store/records.hpp"

namespace tovra {

class Pop3Session {
 public:
  explicit Pop3Session(net::Stream stream);

  // Bytes up to and including the next LF. At the end of the stream, what
  // came before it without an LF (possibly nothing). A read failure, or a
  // line longer than kMaxLine, fails with the reason.
  Result<std::string> read_raw_line();
  Status write_all(std::string_view bytes);
  // The most one multi-line reply may hold (the stream's max_reply).
  std::size_t max_reply() const { return stream_.options().max_reply; }
  // Upgrades to TLS after a STLS reply; nothing may be waiting unread.
  Status start_tls(std::string_view server_name);
  void close();

  // Whether the conversation can go on: every reply so far was read whole
  // and the connection still stands. A read or write that failed, the end of
  // the stream, or a reply given up half-read puts it out of step for good:
  // a command sent then would be read against the rest of an old reply.
  bool in_step() const { return in_step_; }
  void lose_step() { in_step_ = false; }

  // Far beyond any real message line (RFC 5322 allows 998 octets), so only
  // a broken or hostile server meets it.
  static constexpr std::size_t kMaxLine = 4 * 1024 * 1024;

 private:
  net::Stream stream_;
  std::string buffer_;
  std::size_t start_ = 0;  // where the unread part of buffer_ begins
  bool ended_ = false;
  bool in_step_ = true;
};

// Connection, security, greeting and sign-in as the account says. Errors are
// the sentences shown to the user ("could not reach {}:{} — {}", "{} did not
// greet us: {}", "{} rejected the password for {}. …", …).
Result<Pop3Session> connect_pop3(const Account& account, std::string_view secret,
                                 const net::StreamOptions& options = {});

// The command and CR LF. The error is the stream's text.
Status write_pop3_line(Pop3Session& session, std::string_view command);
// The text after "+OK", or the server's error text (see parse_status_line);
// read failures give "the server stopped responding: {}".
Result<std::string> read_pop3_line(Pop3Session& session);
Result<std::string> pop3_command(Pop3Session& session, std::string_view command);
// The command's multi-line reply, dot-unstuffed, each line ending in CR LF.
// A reply beyond max_reply fails with "the server sent more than {} in one
// reply".
Result<std::string> read_pop3_multiline(Pop3Session& session, std::string_view command);
// The same as text, malformed UTF-8 replaced by U+FFFD.
Result<std::string> pop3_list_command(Pop3Session& session, std::string_view command);
// QUIT, the reply ignored, then the connection closed. QUIT is what makes
// the server carry out this session's DELEs (RFC 1939), so it is sent after a
// failed step too, as long as the conversation is still in step; out of step
// the connection is only closed.
void pop3_quit(Pop3Session& session);
Status pop3_write_all(Pop3Session& session, std::string_view bytes);

}  // namespace tovra
