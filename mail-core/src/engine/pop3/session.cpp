#include "engine/pop3/session.hpp"

#include <utility>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "net/stream/response_code.hpp"
#include "engine/pop3/reply.hpp"

namespace tovra {
namespace {

constexpr std::string_view kEmDash = " \xE2\x80\x94 ";

// The stream reports the end of the stream with this text; for POP3 the end
// is a state to read on (an empty status line, a message cut short), not a
// failure of its own.
bool is_end_of_stream(std::string_view error) {
  return error == "connection closed by the server" || error.find("unexpected eof") != std::string_view::npos;
}

bool holds_line_break(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

Error stopped_responding(std::string_view reason) { return fail("the server stopped responding: " + std::string(reason)); }

// One line as read_pop3_line reads it, but without parsing it.
Result<std::string> read_checked_line(Pop3Session& session) {
  Result<std::string> line = session.read_raw_line();
  if (!line) return stopped_responding(line.error());
  Status valid = check_utf8(*line);
  if (!valid) return stopped_responding(valid.error());
  return line;
}

// AUTH with its initial response. A refused token may come back as a "+"
// challenge carrying the details in Base64; the empty answer ends the
// exchange so that the server says in words why it refused.
Result<std::string> sasl_command(Pop3Session& session, std::string_view command) {
  Status written = write_pop3_line(session, command);
  if (!written) return std::move(written).take_error();
  Result<std::string> line = read_checked_line(session);
  if (!line) return line;
  bool challenge = line->starts_with("+") && !line->starts_with("+OK");
  if (!challenge) return pop3::parse_status_line(*line);
  written = write_pop3_line(session, "");
  if (!written) return std::move(written).take_error();
  return read_pop3_line(session);
}

// A refused USER, PASS or AUTH: what the server says of its state when its
// response code names one (a mailbox another session holds is no wrong
// password), else the sentence about the credentials.
Error refused_sign_in(std::string_view host, std::string_view reply, std::string credentials_sentence) {
  const net::CodedText coded = net::split_response_code(reply);
  if (auto state = pop3::server_state_code(coded.code)) return net::server_state(host, *state, coded.text);
  return fail(FailureKind::refused, std::move(credentials_sentence));
}

}  // namespace

Pop3Session::Pop3Session(net::Stream stream) : stream_(std::move(stream)) {}

Result<std::string> Pop3Session::read_raw_line() {
  std::size_t searched = start_;
  for (;;) {
    std::size_t end = buffer_.find('\n', searched);
    if (end != std::string::npos) {
      // Lines are taken from the front by moving start_; the buffer is only
      // compacted before it grows, so a reply of many short lines costs time
      // in proportion to its size.
      std::string line = buffer_.substr(start_, end + 1 - start_);
      start_ = end + 1;
      return line;
    }
    buffer_.erase(0, start_);
    start_ = 0;
    if (buffer_.size() > kMaxLine) {
      in_step_ = false;
      return fail("the server sent a line longer than " + std::to_string(kMaxLine) + " bytes");
    }
    if (ended_) return std::exchange(buffer_, std::string());
    searched = buffer_.size();
    Result<std::string> chunk = stream_.read_some();
    if (!chunk) {
      in_step_ = false;
      if (!is_end_of_stream(chunk.error())) return std::move(chunk).take_error();
      ended_ = true;
      continue;
    }
    buffer_ += *chunk;
  }
}

Status Pop3Session::write_all(std::string_view bytes) {
  Status written = stream_.write_all(bytes);
  if (!written) in_step_ = false;
  return written;
}

Status Pop3Session::start_tls(std::string_view server_name) {
  if (buffer_.size() > start_) return fail("the server sent data before the TLS handshake");
  return stream_.start_tls(server_name);
}

void Pop3Session::close() {
  in_step_ = false;
  stream_.close();
}

Status pop3_write_all(Pop3Session& session, std::string_view bytes) { return session.write_all(bytes); }

Status write_pop3_line(Pop3Session& session, std::string_view command) {
  // One command per line: a value holding CR or LF would start a command of
  // its own on the server.
  if (holds_line_break(command)) return fail("a POP3 command cannot contain a line break or NUL");
  std::string line(command);
  line += "\r\n";
  return pop3_write_all(session, line);
}

Result<std::string> read_pop3_line(Pop3Session& session) {
  Result<std::string> line = read_checked_line(session);
  if (!line) return line;
  return pop3::parse_status_line(*line);
}

Result<std::string> pop3_command(Pop3Session& session, std::string_view command) {
  Status written = write_pop3_line(session, command);
  if (!written) return std::move(written).take_error();
  return read_pop3_line(session);
}

Result<std::string> read_pop3_multiline(Pop3Session& session, std::string_view command) {
  Result<std::string> status = pop3_command(session, command);
  if (!status) return std::move(status).take_error();
  std::string body;
  for (;;) {
    Result<std::string> line = session.read_raw_line();
    if (!line) return stopped_responding(line.error());
    // A line without its LF is the last thing before the end of the stream.
    if (line->empty() || !line->ends_with('\n')) return fail("the server closed the connection mid-message");
    std::optional<std::string_view> content = pop3::unstuff_line(*line);
    if (!content) return body;
    if (body.size() + content->size() + 2 > session.max_reply()) {
      session.lose_step();  // the rest of the reply is still on its way
      return net::reply_over_limit(session.max_reply());
    }
    body.append(*content);
    body.append("\r\n");
  }
}

Result<std::string> pop3_list_command(Pop3Session& session, std::string_view command) {
  Result<std::string> body = read_pop3_multiline(session, command);
  if (!body) return body;
  return pop3::decode_utf8_lossy(*body);
}

void pop3_quit(Pop3Session& session) {
  if (session.in_step()) {
    Result<std::string> ignored = pop3_command(session, "QUIT");
    (void)ignored;
  }
  session.close();
}

Result<Pop3Session> connect_pop3(const Account& account, std::string_view secret, const net::StreamOptions& options) {
  std::string host(trim(account.incoming.host));
  if (host.empty()) return fail("this account has no incoming mail server set");
  std::uint16_t port = account.incoming.port;
  const std::string& stored_host = account.incoming.host;

  if (net::past_deadline(options)) return net::out_of_time(options);  // nothing tried, nothing unreached
  const std::string where = host + ":" + std::to_string(port);
  Result<net::Stream> stream = net::Stream::connect(host, port, net::Transport::plain, options);
  if (!stream) return net::connection_failed(where, false, stream.error());
  // The TLS handshake is already a conversation with the server reached.
  if (account.incoming.security == Security::tls) {
    Status secured = stream->start_tls(host);
    if (!secured) return net::connection_failed(where, stream->timed_out(), secured.error());
  }
  Pop3Session session(std::move(stream).value());

  Result<std::string> greeting = read_pop3_line(session);
  if (!greeting) return fail_again(greeting, host + " did not greet us: " + greeting.error());

  if (account.incoming.security == Security::starttls) {
    Result<std::string> stls = pop3_command(session, "STLS");
    if (!stls) return std::move(stls).take_error();
    Status secured = session.start_tls(host);
    if (!secured) return std::move(secured).take_error();
  }

  const std::string& user = is_blank(account.incoming.username) ? account.email : account.incoming.username;
  if (holds_line_break(user)) return fail("the user name for " + host + " contains a line break, which POP3 cannot send");

  if (account.auth_kind == AuthKind::oauth) {
    Result<std::string> reply = sasl_command(session, "AUTH XOAUTH2 " + pop3::xoauth2_initial_response(user, secret));
    if (!reply) {
      return refused_sign_in(stored_host, reply.error(), stored_host + " rejected the sign-in" + std::string(kEmDash) + reply.error());
    }
    return session;
  }

  if (holds_line_break(secret)) return fail("the password for " + host + " contains a line break, which POP3 cannot send");
  Result<std::string> user_reply = pop3_command(session, "USER " + user);
  if (!user_reply) {
    return refused_sign_in(stored_host, user_reply.error(),
                           stored_host + " rejected the username" + std::string(kEmDash) + user_reply.error());
  }
  Result<std::string> pass_reply = pop3_command(session, "PASS " + std::string(secret));
  if (!pass_reply) {
    return refused_sign_in(stored_host, pass_reply.error(),
                           stored_host + " rejected the password for " + account.email +
                               ". If this account uses two-factor authentication, it needs an app password.");
  }
  return session;
}

}  // namespace tovra
