/*
 * Turns the text of an SMTP failure into advice for the user and a failure kind. smtp_failure()
 * settles the kind and takes the sentence from explain_smtp_error(). Both search a lower-cased
 * copy of the error, while the sentences quote the original text. The first matching test wins, so
 * the order of the tests is part of the behaviour.
 */
#include <algorithm>
#include <initializer_list>

#include "common/text.hpp"
#include "engine/smtp/transport.hpp"
#include "store/presets.hpp"

namespace tovra {
namespace {

// Matches substrings without regard to word limits; phrases must be lower case, as the searched
// text is.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view phrase) { return text.find(phrase) != std::string_view::npos; });
}

// Shared by both functions below, so that the sign-in advice and the refused kind rest on the same
// test.
bool names_the_credentials(std::string_view lower) { return contains_any(lower, {"authentication", "5.7.8", "535"}); }

}  // namespace

std::string explain_smtp_error(std::string_view error, const Account& account) {
  const std::string raw(error);
  const std::string lower = ascii_lower(error);
  const std::string& host = account.outgoing.host;
  const std::string& email = account.email;

  if (names_the_credentials(lower)) {
    // Tested before the account's kind, because a new password or token does not help here. "535
    // 5.7.139" gets this far through its 535.
    if (contains_any(lower, {"smtpclientauthentication", "5.7.139"})) {
      std::string scope = lower.find("tenant") != std::string::npos ? "the whole organisation" : "this mailbox";
      return host + " accepted the sign-in, but SMTP sending is switched off for " + scope +
             ". That's an Exchange Online setting rather than a password or an app permission, so signing in again "
             "won't change it.\n\nAn administrator can enable it for just this mailbox:\nSet-CASMailbox -Identity " +
             email + " -SmtpClientAuthenticationDisabled $false\n\n\xE2\x80\xA6or for everyone:\nSet-TransportConfig "
             "-SmtpClientAuthenticationDisabled $false\n\nServer said: " + raw;
    }
    if (account.auth_kind == AuthKind::oauth) {
      return host + " rejected the sign-in for " + email +
             ", even though this account is signed in with OAuth. An app password won't help. The usual cause is "
             "SMTP sending being disabled for the mailbox or the whole tenant.\n\nServer said: " + raw;
    }
    std::string_view label = provider_label(account.provider);
    // Without a label for the provider, the general advice below is used.
    if (!label.empty()) {
      return host + " rejected the password. " + std::string(label) +
             " requires OAuth or an app password for sending \xE2\x80\x94 change this account's sign-in in Settings.";
    }
    return host + " rejected the sign-in for " + email +
           ". If this account uses two-factor authentication, it needs an app password.";
  }
  // This must stay behind the credentials test: "535 5.7.1" would otherwise be blamed on the From
  // address.
  if (contains_any(lower, {"5.7.1", "relay", "not permitted"})) {
    return host + " refused to relay this message. That usually means the From address (" + email +
           ") isn't one this server is allowed to send as.";
  }
  const std::string host_port = host + ":" + std::to_string(account.outgoing.port);
  if (contains_any(lower, {"timed out", "timeout"})) {
    return host_port + " didn't respond. Check the port and encryption settings \xE2\x80\x94 587 is normally STARTTLS "
                       "and 465 is normally TLS.";
  }
  // "tls" also matches inside "starttls". The client's own "the server does not offer STARTTLS"
  // therefore arrives here and, for an account set to STARTTLS, gets the advice to switch to TLS.
  if (contains_any(lower, {"certificate", "tls", "handshake", "corrupt message", "invalidcontenttype"})) {
    // Never advise the setting already chosen: with STARTTLS chosen, say why
    // it failed and offer the other way.
    if (account.outgoing.security == Security::starttls) {
      return "Could not establish a secure connection to " + host_port + " with STARTTLS: " + raw +
             ". If the server uses TLS from the first byte (normally port 465), set the encryption to TLS.";
    }
    return "Could not establish a secure connection to " + host_port +
           ". If the server uses STARTTLS on port 587, set the encryption to STARTTLS.";
  }
  return host + " could not send: " + raw;
}

Error smtp_failure(const Error& error, const Account& account) {
  // A stop is not a server failure, so it keeps its kind and message and gets no advice.
  if (error.kind == FailureKind::stopped) return error;
  const std::string lower = ascii_lower(error.message);
  FailureKind kind = error.kind;
  // The text overrides the kind the client gave, so a 454 reply that mentions authentication also
  // ends as refused. With no match the original kind stays.
  if (names_the_credentials(lower)) {
    kind = FailureKind::refused;
  } else if (contains_any(lower, {"5.1.1", "4.1.1"})) {
    kind = FailureKind::not_found;  // RFC 3463's X.1.1: the server has no such mailbox for a recipient
  }
  return fail(kind, explain_smtp_error(error.message, account));
}

}  // namespace tovra
