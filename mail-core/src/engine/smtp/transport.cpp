/*
 * Delivers one message for an account over a connection opened just for it. send_over_smtp()
 * checks host, sender and recipients, builds the settings with smtp_transport(), then opens the
 * client, sends and quits, so bad input fails before any connection is made. Failures up to that
 * point keep their own wording, while those of the client go through smtp_failure() to become
 * advice.
 */
#include "engine/smtp/transport.hpp"

#include <memory>

#include "common/text.hpp"
#include "engine/smtp/address.hpp"
#include "message/outgoing.hpp"
#include "net/stream/tls_library.hpp"

namespace tovra {
namespace {

// The TLS settings every encryption choice is checked against before any
// connection: TLS 1.2 or 1.3 and a trust store that loads.
Status prepare_tls(const net::StreamOptions& stream) {
  Result<const net::TlsLibrary*> library = net::tls_library();
  if (!library) return std::move(library).take_error();
  const net::TlsLibrary& tls = **library;
  // The context is a trial: it is freed on return and not handed to the connection, so only the
  // success or failure of these calls counts.
  std::unique_ptr<SSL_CTX, decltype(tls.ctx_free)> ctx(tls.ctx_new(tls.client_method()), tls.ctx_free);
  if (!ctx) return fail(tls.error_text("unknown TLS error"));
  if (tls.ctx_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1) return fail(tls.error_text("unknown TLS error"));
  // An empty ca_file means the TLS library's default trust locations; otherwise only the named
  // file is loaded here.
  int loaded = stream.ca_file.empty() ? tls.ctx_set_default_verify_paths(ctx.get())
                                      : tls.ctx_load_verify_locations(ctx.get(), stream.ca_file.c_str(), nullptr);
  if (loaded != 1) return fail(tls.error_text("unknown TLS error"));
  return {};
}

smtp::Encryption encryption_for(Security security) {
  switch (security) {
    case Security::tls: return smtp::Encryption::implicit_tls;
    case Security::starttls: return smtp::Encryption::starttls;
    case Security::none: return smtp::Encryption::none;
  }
  // Reached only for a value outside the cases above; it asks for encryption rather than falling
  // back to plain text.
  return smtp::Encryption::starttls;
}

std::string in_quotes(std::string_view text) { return "\"" + printable(text) + "\""; }

}  // namespace

std::string smtp_sending_secret(const Account& account, std::string_view login_secret,
                                std::string_view outgoing_password) {
  // A stored outgoing password is passed over for an OAuth account, which would otherwise present
  // it as its access token.
  if (account.auth_kind == AuthKind::password && !outgoing_password.empty()) return std::string(outgoing_password);
  return std::string(login_secret);
}

std::string smtp_user_name(const Account& account) {
  for (const std::string* name : {&account.outgoing.username, &account.incoming.username}) {
    if (!is_blank(*name)) return *name;
  }
  return account.email;
}

Result<smtp::SmtpSettings> smtp_transport(const Account& account, std::string_view secret,
                                          const net::StreamOptions& stream) {
  smtp::SmtpSettings settings;
  settings.server = std::string(trim(account.outgoing.host));
  settings.port = account.outgoing.port;
  settings.stream = stream;
  if (Status tls = prepare_tls(stream); !tls) {
    return fail_again(tls, "could not set up encryption for " + settings.server + ": " + tls.error());
  }
  settings.encryption = encryption_for(account.outgoing.security);
  // An OAuth account gets credentials even when the secret is empty, so it still attempts to sign
  // in; a password account with an empty secret connects without signing in.
  if (account.auth_kind == AuthKind::oauth) {
    settings.credentials = smtp::Credentials{smtp_user_name(account), std::string(secret), {"XOAUTH2"}};
  } else if (!secret.empty()) {
    settings.credentials = smtp::Credentials{smtp_user_name(account), std::string(secret), {"PLAIN", "LOGIN"}};
  }
  return settings;
}

Status send_over_smtp(const Account& account, std::string_view secret, std::string_view raw,
                      const std::vector<std::string>& recipients, const net::StreamOptions& stream,
                      const std::function<void()>& accepted) {
  if (recipients.empty()) return fail("this message has no recipients");
  if (is_blank(account.outgoing.host)) return fail("this account has no outgoing mail server set");

  // The parser expects trimmed text, so spaces around a stored address do no harm here.
  std::optional<std::string> sender = smtp::parse_mailbox_address(trim(account.email));
  if (!sender) return fail(in_quotes(account.email) + " isn't a valid sender address");
  std::vector<std::string> envelope;
  // All recipients are checked before connecting, so one bad address stops the delivery for
  // everyone. Order and duplicates are kept, and each entry gets its own RCPT TO.
  for (const std::string& recipient : recipients) {
    std::optional<std::string> address = smtp::parse_mailbox_address(trim(recipient));
    if (!address) {
      std::string sentence = in_quotes(recipient) + " isn't a valid email address";
      // Said in words because such a character may not be visible in the quoted address.
      if (has_control_character(recipient)) sentence += " (it holds a line break or another control character)";
      return fail(sentence);
    }
    envelope.push_back(std::move(*address));
  }

  Result<smtp::SmtpSettings> settings = smtp_transport(account, secret, stream);
  if (!settings) return std::move(settings).take_error();

  Result<smtp::SmtpClient> client = smtp::SmtpClient::open(*settings);
  if (!client) return smtp_failure(client.failure(), account);
  Status sent = client->send(*sender, envelope, strip_bcc_header(raw));
  // After a failed delivery neither the accepted callback nor QUIT is run.
  if (!sent) return smtp_failure(sent.failure(), account);
  // The message is accepted; a QUIT that goes wrong (or never ends) changes
  // nothing of that.
  if (accepted) accepted();
  (void)client->quit();
  // Success is returned whatever QUIT brought, since reporting a failure now could lead to the
  // message being sent twice.
  return {};
}

}  // namespace tovra
