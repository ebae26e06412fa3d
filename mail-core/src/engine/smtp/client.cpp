/*
 * Holds one SMTP conversation over a stream, one command and one reply at a time. open() returns a
 * client that is connected, greeted and, when credentials are set, signed in; send() then relies
 * on the extensions_ the latest hello() stored. Command lines go out through command(), which
 * collects the answer with read_reply(), and expect() adds the check of the reply code. The first
 * failure ends the step in progress and is handed to the caller; nothing is retried.
 */
#include "engine/smtp/client.hpp"

#include <algorithm>

#include "engine/smtp/data.hpp"
#include "engine/smtp/sasl.hpp"
#include "common/base64.hpp"

namespace tovra::smtp {
namespace {

// Our name in EHLO: an address literal, so the greeting does not carry the
// machine's host name.
constexpr std::string_view kHelloName = "[127.0.0.1]";

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 is negative there and would
// never compare above 127.
bool is_ascii(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
}

Error unexpected(const Reply& reply) { return fail(reply.error_text()); }

}  // namespace

Result<SmtpClient> SmtpClient::open(const SmtpSettings& settings) {
  // STARTTLS also begins in plain text and is upgraded further down, so only implicit_tls asks for
  // TLS at once.
  net::Transport transport =
      settings.encryption == Encryption::implicit_tls ? net::Transport::tls : net::Transport::plain;
  Result<net::Stream> stream = net::Stream::connect(settings.server, settings.port, transport, settings.stream);
  if (!stream) return std::move(stream).take_error();
  SmtpClient client(std::move(stream).value());

  Result<Reply> greeting = client.read_reply();
  if (!greeting) return std::move(greeting).take_error();
  // The server speaks first, so this reply is read without a command. A 554 greeting ends the
  // attempt with the server's own text.
  if (greeting->code != 220) return unexpected(*greeting);
  if (Status said = client.hello(); !said) return std::move(said).take_error();

  if (settings.encryption == Encryption::starttls) {
    // Going on without TLS would send the credentials below in readable form, so a missing offer
    // ends the attempt.
    if (!client.extensions_.starttls) return fail("the server does not offer STARTTLS");
    Result<Reply> ready = client.expect("STARTTLS", {220});
    if (!ready) return std::move(ready).take_error();
    if (Status secured = client.stream_.start_tls(settings.server); !secured) return std::move(secured).take_error();
    // What the server offered before TLS is forgotten (RFC 3207 section 4.2).
    if (Status said = client.hello(); !said) return std::move(said).take_error();
  }

  // This has to follow the last EHLO, because sign_in() picks from the mechanisms in extensions_
  // and a server may offer others once TLS is on.
  if (settings.credentials) {
    if (Status signed_in = client.sign_in(*settings.credentials); !signed_in) return std::move(signed_in).take_error();
  }
  return client;
}

Status SmtpClient::hello() {
  Result<Reply> reply = expect("EHLO " + std::string(kHelloName), {250});
  if (!reply) return std::move(reply).take_error();
  // The whole value is replaced, not merged, so an offer that is not repeated after TLS is gone.
  extensions_ = parse_ehlo(*reply);
  return {};
}

Status SmtpClient::sign_in(const Credentials& credentials) {
  // Our order decides, not the server's: with PLAIN, LOGIN here and "AUTH LOGIN PLAIN" from the
  // server, PLAIN is chosen.
  auto chosen = std::find_if(credentials.mechanisms.begin(), credentials.mechanisms.end(),
                             [&](const std::string& mechanism) { return extensions_.offers_auth(mechanism); });
  if (chosen == credentials.mechanisms.end()) {
    std::string wanted;
    for (const std::string& mechanism : credentials.mechanisms) wanted += (wanted.empty() ? "" : ", ") + mechanism;
    return fail("the server offers none of the sign-in methods this account can use (" + wanted + ")");
  }

  // A placeholder with code 0; each branch below overwrites it before it is checked.
  Result<Reply> reply = Reply{};
  if (*chosen == "XOAUTH2") {
    reply = command("AUTH XOAUTH2 " + sasl_xoauth2(credentials.user, credentials.secret));
    // A refused token comes as a 334 challenge with the details; an empty
    // line asks for the final reply.
    if (reply && reply->code == 334) reply = command("");
  } else if (*chosen == "PLAIN") {
    reply = command("AUTH PLAIN " + sasl_plain(credentials.user, credentials.secret));
  } else {
    // Any mechanism other than the two above lands here, so a new name in the list needs its own
    // branch. User and secret go out one at a time, each only after a 334; another code skips the
    // rest and is judged below.
    reply = command("AUTH LOGIN");
    if (reply && reply->code == 334) reply = command(base64_encode(credentials.user));
    if (reply && reply->code == 334) reply = command(base64_encode(credentials.secret));
  }
  if (!reply) return std::move(reply).take_error();
  // A permanent refusal of AUTH refuses the credentials, whatever its words;
  // a temporary one (454) is the server's state.
  if (reply->code >= 500 && reply->code < 600) return fail(FailureKind::refused, reply->error_text());
  // Codes such as 454, or a 334 still open after the last step, fail here without being marked as
  // a refusal.
  if (reply->code != 235) return unexpected(*reply);
  return {};
}

Status SmtpClient::send(std::string_view from, const std::vector<std::string>& recipients, std::string_view message) {
  bool eight_bit = has_8bit(message);
  if (eight_bit && !extensions_.eight_bit_mime) {
    return fail("the message holds 8-bit text, but the server does not support 8BITMIME");
  }
  // One non-ASCII address, sender or recipient, is enough: the parameter stands on MAIL FROM and
  // covers the whole transaction.
  bool utf8_addresses = !is_ascii(from) || std::any_of(recipients.begin(), recipients.end(),
                                                       [](const std::string& to) { return !is_ascii(to); });
  if (utf8_addresses && !extensions_.smtp_utf8) {
    return fail("an address holds non-ASCII characters, but the server does not support SMTPUTF8");
  }

  std::string mail_from = "MAIL FROM:<" + std::string(from) + ">";
  if (eight_bit) mail_from += " BODY=8BITMIME";
  if (utf8_addresses) mail_from += " SMTPUTF8";
  if (Result<Reply> reply = expect(mail_from, {250}); !reply) return std::move(reply).take_error();
  for (const std::string& to : recipients) {
    // The first refused recipient ends the delivery before DATA, so the others do not get the
    // message either. 251 counts as accepted: the server forwards the mail.
    if (Result<Reply> reply = expect("RCPT TO:<" + to + ">", {250, 251}); !reply) return std::move(reply).take_error();
  }
  if (Result<Reply> reply = expect("DATA", {354}); !reply) return std::move(reply).take_error();
  // The message bypasses command(), which would refuse its line breaks. Only the 250 read next
  // means that the server has taken the message.
  if (Status written = stream_.write_all(dot_stuff(message)); !written) return written;
  Result<Reply> accepted = read_reply();
  if (!accepted) return std::move(accepted).take_error();
  if (accepted->code != 250) return unexpected(*accepted);
  return {};
}

Status SmtpClient::noop() {
  Result<Reply> reply = expect("NOOP", {250});
  if (!reply) return std::move(reply).take_error();
  return {};
}

Status SmtpClient::quit() {
  Result<Reply> reply = expect("QUIT", {221});
  stream_.close();
  if (!reply) return std::move(reply).take_error();
  return {};
}

Result<Reply> SmtpClient::read_reply() {
  // A real server's longest reply, its EHLO list, is a few hundred bytes; a
  // reply never needs more than 1 MiB, whatever the stream allows.
  const std::size_t limit = std::min<std::size_t>(stream_.options().max_reply, 1024 * 1024);
  std::size_t held = 0;
  ReplyReader reader;
  for (;;) {
    Result<std::string> line = stream_.read_line();
    if (!line) return std::move(line).take_error();
    // Counting the string object as well makes empty lines use up the limit too. With a 32-byte
    // object, a 68-byte line adds 100.
    held += sizeof(std::string) + line->size();
    if (held > limit) return net::reply_over_limit(limit);
    Result<std::optional<Reply>> reply = reader.feed(*line);
    if (!reply) return std::move(reply).take_error();
    if (reply->has_value()) return std::move(**reply);
  }
}

// Callers pass the line without its ending, which is added here. The search set is given with its
// length of 3, since its NUL would otherwise end the literal early; a NUL in the line is therefore
// refused too.
Result<Reply> SmtpClient::command(std::string_view line) {
  // One command per line: an argument holding CR or LF would start a command
  // of its own on the server.
  if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return fail("an SMTP command cannot contain a line break");
  }
  if (Status written = stream_.write_all(std::string(line) + "\r\n"); !written) return std::move(written).take_error();
  return read_reply();
}

// A failed write or read is passed on as it is; only a complete reply with another code becomes an
// error made from the server's text.
Result<Reply> SmtpClient::expect(std::string_view line, std::initializer_list<int> accepted) {
  Result<Reply> reply = command(line);
  if (!reply) return reply;
  if (std::find(accepted.begin(), accepted.end(), reply->code) == accepted.end()) return unexpected(*reply);
  return reply;
}

}  // namespace tovra::smtp
