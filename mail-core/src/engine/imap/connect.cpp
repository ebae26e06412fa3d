#include "engine/imap/connect.hpp"

#include <algorithm>
#include <array>

#include "common/text.hpp"
#include "engine/imap/refusal.hpp"
#include "store/presets.hpp"

namespace tovra::imap {
namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

// Connection, security and greeting. A server that cannot be reached is
// "could not reach {host}:{port} — {cause}"; one that was reached and then
// ran out of time is "{host}:{port} stopped responding — {cause}", since
// nothing about reaching it went wrong.
Result<Session> open_connection(const std::string& host, std::uint16_t port, ImapTransport transport,
                                const net::StreamOptions& options) {
  if (net::past_deadline(options)) return net::out_of_time(options);  // nothing tried, nothing unreached
  const std::string where = host + ":" + std::to_string(port);
  Result<net::Stream> stream = net::Stream::connect(host, port, net::Transport::plain, options);
  if (!stream) return net::connection_failed(where, false, stream.error());
  // The TLS handshake is already a conversation with the server reached.
  if (transport == ImapTransport::implicit_tls) {
    Status secured = stream->start_tls(host);
    if (!secured) return net::connection_failed(where, stream->timed_out(), secured.error());
  }
  Session session(std::move(stream).value());
  Status opened = [&]() -> Status {
    Result<StatusResponse> greeting = session.read_greeting();
    if (!greeting) return std::move(greeting).take_error();
    if (transport != ImapTransport::starttls) return {};
    Result<std::vector<std::string>> capabilities = session.capability();
    if (!capabilities) return std::move(capabilities).take_error();
    if (!names_capability(*capabilities, "STARTTLS")) return fail("the server does not offer STARTTLS");
    return session.start_tls(host);
  }();
  if (!opened) return net::connection_failed(where, session.timed_out(), opened.error());
  return session;
}

}  // namespace

ImapTransport imap_transport_for(Security security, std::uint16_t port) {
  switch (security) {
    case Security::tls: return port == 993 ? ImapTransport::implicit_tls : ImapTransport::starttls;
    case Security::starttls: return ImapTransport::starttls;
    case Security::none: return ImapTransport::plain;
  }
  return ImapTransport::starttls;
}

Result<PooledSession> connect_imap(const Account& account, std::string_view secret,
                                   const net::StreamOptions& options) {
  return connect_imap_over(account, secret, imap_transport_for(account.incoming.security, account.incoming.port),
                           options);
}

Result<PooledSession> connect_imap_over(const Account& account, std::string_view secret, ImapTransport transport,
                                        const net::StreamOptions& options) {
  std::string host(trim(account.incoming.host));
  if (host.empty()) return fail("this account has no incoming mail server set");
  std::uint16_t port = account.incoming.port;

  Result<Session> opened = open_connection(host, port, transport, options);
  if (!opened) return std::move(opened).take_error();
  PooledSession pooled{std::move(opened).value()};

  const std::string& user = is_blank(account.incoming.username) ? account.email : account.incoming.username;
  Status signed_in = account.auth_kind == AuthKind::oauth ? pooled.session.authenticate_xoauth2(user, secret)
                                                          : pooled.session.login(user, secret);
  if (signed_in.kind() == FailureKind::stopped) return std::move(signed_in).take_error();
  if (!signed_in) {
    return explain_imap_login_error(signed_in.error(), account, signed_in.kind() == FailureKind::refused);
  }

  // The delimiter is a nicety: a server that will not list still gives a
  // usable session, but one that ran out of time gives none.
  Result<std::vector<ListData>> top = pooled.session.list("", "%");
  if (!top && pooled.session.timed_out()) {
    return net::connection_failed(host + ":" + std::to_string(port), true, top.error());
  }
  if (top) {
    auto named = std::find_if(top->begin(), top->end(), [](const ListData& data) { return data.delimiter.has_value(); });
    if (named != top->end()) pooled.delimiter = *named->delimiter;
  }
  return pooled;
}

Error explain_imap_login_error(std::string_view error, const Account& account, bool server_said_no) {
  const std::string& host = account.incoming.host;
  const net::CodedText coded = split_refusal(error);
  if (auto state = server_state_code(coded.code)) return net::server_state(host, *state, coded.text);
  std::string lower = ascii_lower(error);
  bool refused = server_said_no || contains_any(lower, {"auth", "login", "credential", "password", "invalid"}) ||
                 contains_any(lower, {"close_notify", "unexpected eof", "unexpectedeof", "connection reset",
                                      "connection closed", "broken pipe"});
  if (!refused) return fail("could not sign in to " + host + " as " + account.email + " \xE2\x80\x94 " + std::string(error));
  switch (account.provider) {
    case Provider::gmail:
    case Provider::office365:
    case Provider::outlook: {
      if (account.auth_kind == AuthKind::oauth) {
        return fail(FailureKind::refused, host + " rejected the sign-in. The saved permission may have been revoked \xE2\x80\x94 sign in again "
                      "from Settings \xE2\x86\x92 Accounts.");
      }
      std::string label(provider_label(account.provider));
      return fail(FailureKind::refused, host + " would not accept a password for " + account.email + ". " + label +
             " has retired password sign-in for IMAP, so this account can't connect that way at all \xE2\x80\x94 "
             "open Settings \xE2\x86\x92 Accounts, edit it, and choose \"Sign in with " + label + "\".");
    }
    default:
      return fail(FailureKind::refused, host + " rejected the username or password for " + account.email +
             ". If this account has two-factor authentication, it needs an app password rather than your normal one.");
  }
}

void imap_logout(PooledSession& session) {
  Status ignored = session.session.logout();
  (void)ignored;
  session.session.close();
}

}  // namespace tovra::imap
