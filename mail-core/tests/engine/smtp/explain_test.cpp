/*
 * Checks the sentences that explain_smtp_error builds from a raw SMTP error text and an account. A
 * table goes through the rules in priority order: each row puts a provider and a sign-in kind on
 * an account from one shared helper, then compares the whole sentence. A second test changes only
 * the connection security, to see the secure-connection advice change with it. No server is
 * started, as the error texts are fixed strings.
 */
#include <gtest/gtest.h>

#include "engine/smtp/transport.hpp"

namespace tovra {
namespace {

// The security setting stays at its default. The rule 7 rows expect the advice that offers
// STARTTLS, and the last test shows different wording once Security::starttls is set, so those
// rows depend on the default being some other value.
Account account_of(Provider provider, AuthKind auth) {
  Account account;
  account.email = "me@example.test";
  account.provider = provider;
  account.auth_kind = auth;
  account.outgoing.host = " smtp.example.test";  // as stored: the texts name it unchanged
  account.outgoing.port = 587;
  return account;
}

// The error is a bare pointer, so the string behind it must outlive the table. The expected text
// is an owned string because several rows put it together at run time.
struct Case {
  const char* name;
  Provider provider;
  AuthKind auth;
  const char* error;
  std::string expected;
};

// The address inside the Set-CASMailbox command is the one account_of stores, so changing the
// email there means changing it here too.
const std::string kDisabled =
    " smtp.example.test accepted the sign-in, but SMTP sending is switched off for {scope}. That's an Exchange Online "
    "setting rather than a password or an app permission, so signing in again won't change it.\n\nAn administrator "
    "can enable it for just this mailbox:\nSet-CASMailbox -Identity me@example.test -SmtpClientAuthenticationDisabled "
    "$false\n\n\xE2\x80\xA6or for everyone:\nSet-TransportConfig -SmtpClientAuthenticationDisabled $false\n\nServer "
    "said: {raw}";

std::string disabled(const std::string& scope, const std::string& raw) {
  std::string text = kDisabled;
  // The counts 7 and 5 are the lengths of "{scope}" and "{raw}", and must follow if a placeholder
  // is renamed. The raw text goes in last, so nothing inside a server's message is searched for a
  // placeholder.
  text.replace(text.find("{scope}"), 7, scope);
  text.replace(text.find("{raw}"), 5, raw);
  return text;
}

TEST(ExplainSmtpError, EveryRuleInOrder) {
  // This text also holds "535", which other rules react to. The upper-case "TENANT" must still
  // select the wording for the whole organisation, so matching cannot depend on case.
  const std::string tenant = "permanent error (535): 5.7.139 Authentication unsuccessful, the request did not meet "
                             "the criteria to be authenticated successfully. SmtpClientAuthentication is disabled for "
                             "the TENANT.";
  const std::string mailbox = "permanent error (535): 5.7.139 Authentication unsuccessful, SmtpClientAuthentication "
                              "is disabled for the Mailbox.";
  const std::string bad_password = "permanent error (535): 5.7.8 Username and Password not accepted.";
  // The digit in a row's name is the rule it must hit, and several errors would fit more than one
  // rule. "1-tenant" is an OAuth account with a 535 error, yet rule 1 must win over rule 2.
  // "6-timeout-before-tls" mentions a TLS handshake, yet counts as a timeout.
  // "4-535-inside-number" shows that 535 is found anywhere in the text, even in "15350".
  // "5-not-permitted" uses OAuth without a sign-in error, so OAuth alone must not trigger rule 2.
  const Case cases[] = {
      {"1-tenant", Provider::office365, AuthKind::oauth, tenant.c_str(), disabled("the whole organisation", tenant)},
      {"1-mailbox", Provider::office365, AuthKind::password, mailbox.c_str(), disabled("this mailbox", mailbox)},
      {"1-phrase-without-code", Provider::other, AuthKind::password, "Authentication failed: smtpclientauthentication",
       disabled("this mailbox", "Authentication failed: smtpclientauthentication")},
      {"2-oauth-any-provider", Provider::other, AuthKind::oauth, bad_password.c_str(),
       " smtp.example.test rejected the sign-in for me@example.test, even though this account is signed in with "
       "OAuth. An app password won't help. The usual cause is SMTP sending being disabled for the mailbox or the "
       "whole tenant.\n\nServer said: " + bad_password},
      {"3-gmail", Provider::gmail, AuthKind::password, bad_password.c_str(),
       " smtp.example.test rejected the password. Gmail / Google Workspace requires OAuth or an app password for "
       "sending \xE2\x80\x94 change this account's sign-in in Settings."},
      {"3-office365", Provider::office365, AuthKind::password, "535 auth failed",
       " smtp.example.test rejected the password. Microsoft 365 requires OAuth or an app password for sending "
       "\xE2\x80\x94 change this account's sign-in in Settings."},
      {"3-outlook", Provider::outlook, AuthKind::password, "AUTHENTICATION failed",
       " smtp.example.test rejected the password. Outlook.com requires OAuth or an app password for sending "
       "\xE2\x80\x94 change this account's sign-in in Settings."},
      {"4-other-provider", Provider::fastmail, AuthKind::password, bad_password.c_str(),
       " smtp.example.test rejected the sign-in for me@example.test. If this account uses two-factor "
       "authentication, it needs an app password."},
      {"4-535-inside-number", Provider::other, AuthKind::password, "error 15350",
       " smtp.example.test rejected the sign-in for me@example.test. If this account uses two-factor "
       "authentication, it needs an app password."},
      {"5-relay", Provider::other, AuthKind::password, "permanent error (550): 5.7.1 Relaying denied",
       " smtp.example.test refused to relay this message. That usually means the From address (me@example.test) "
       "isn't one this server is allowed to send as."},
      {"5-not-permitted", Provider::other, AuthKind::oauth, "permanent error (553): sender NOT PERMITTED",
       " smtp.example.test refused to relay this message. That usually means the From address (me@example.test) "
       "isn't one this server is allowed to send as."},
      {"6-timed-out", Provider::other, AuthKind::password, "timed out waiting for the server",
       " smtp.example.test:587 didn't respond. Check the port and encryption settings \xE2\x80\x94 587 is normally "
       "STARTTLS and 465 is normally TLS."},
      {"6-timeout-before-tls", Provider::other, AuthKind::password, "connection Timeout during TLS handshake",
       " smtp.example.test:587 didn't respond. Check the port and encryption settings \xE2\x80\x94 587 is normally "
       "STARTTLS and 465 is normally TLS."},
      {"7-starttls", Provider::other, AuthKind::password, "the server does not offer STARTTLS",
       "Could not establish a secure connection to  smtp.example.test:587. If the server uses STARTTLS on port 587, "
       "set the encryption to STARTTLS."},
      {"7-certificate", Provider::other, AuthKind::password, "certificate verify failed: self-signed certificate",
       "Could not establish a secure connection to  smtp.example.test:587. If the server uses STARTTLS on port 587, "
       "set the encryption to STARTTLS."},
      {"7-corrupt", Provider::other, AuthKind::password, "received corrupt message of type InvalidContentType",
       "Could not establish a secure connection to  smtp.example.test:587. If the server uses STARTTLS on port 587, "
       "set the encryption to STARTTLS."},
      {"8-anything-else", Provider::other, AuthKind::password, "permanent error (552): Mailbox Full",
       " smtp.example.test could not send: permanent error (552): Mailbox Full"},
      {"8-empty", Provider::other, AuthKind::password, "", " smtp.example.test could not send: "},
  };
  for (const Case& c : cases) {
    // Whole texts are compared, so the stored host's leading space has to survive in each
    // sentence. The row name is printed on a mismatch, because the line number is the same for
    // every row.
    EXPECT_EQ(explain_smtp_error(c.error, account_of(c.provider, c.auth)), c.expected) << c.name;
  }
}

// With STARTTLS already chosen the advice offers the other setting and says
// what went wrong; with TLS chosen it offers STARTTLS.
TEST(ExplainSmtpError, SecureConnectionAdviceNeverRepeatsTheChosenSetting) {
  for (const char* error : {"the server does not offer STARTTLS", "certificate verify failed: self-signed certificate"}) {
    Account account = account_of(Provider::other, AuthKind::password);
    account.outgoing.security = Security::starttls;
    const std::string advice = explain_smtp_error(error, account);
    // Unlike the default-security rows, this text quotes the raw error, because the user has
    // already followed the usual advice and needs the cause.
    EXPECT_EQ(advice, "Could not establish a secure connection to  smtp.example.test:587 with STARTTLS: " +
                          std::string(error) +
                          ". If the server uses TLS from the first byte (normally port 465), set the encryption to TLS.");
    account.outgoing.security = Security::tls;
    // The full phrase is searched for, not just "STARTTLS", since the first error contains that
    // word itself and a quoted error would satisfy a shorter search.
    EXPECT_NE(explain_smtp_error(error, account).find("set the encryption to STARTTLS"), std::string::npos);
  }
}

}  // namespace
}  // namespace tovra
