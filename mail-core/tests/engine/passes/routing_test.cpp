// Which way a message leaves and whether a Sent copy is filed, by account.

#include <gtest/gtest.h>

#include "engine/passes/send_message.hpp"
#include "engine/passes/sent_copy.hpp"
#include "graph/send.hpp"

namespace tovra {
namespace {

// Checks the two routing decisions directly on accounts built in memory, with no server or saved
// configuration. Each account gets a provider, a way of signing in and a kind of incoming server,
// and keeps defaults for the rest. One test pairs accounts with raw messages, since both decide
// whether Graph applies; the other needs the account alone.
Account account_of(Provider provider, AuthKind auth, IncomingKind incoming = IncomingKind::imap) {
  Account account;
  account.provider = provider;
  account.auth_kind = auth;
  account.incoming.kind = incoming;
  return account;
}

TEST(Routing, GraphOnlyForOAuthMicrosoftAccountsAndMessagesItCanCarry) {
  const std::string small = "From: a@example.test\r\nTo: b@example.test\r\n\r\nHi\r\n";
  // Differs from the small message only in its Bcc line.
  const std::string blind = "From: a@example.test\r\nTo: b@example.test\r\nBcc: c@example.test\r\n\r\nHi\r\n";
  // Has no headers at all, so size is the one thing tested. The limit itself still passes; one
  // more byte does not.
  const std::string at_limit(kGraphSendLimit, 'x');
  struct Case {
    const char* name;
    Account account;
    std::string raw;
    bool graph;
  };
  const std::vector<Case> cases = {
      {"office365 oauth", account_of(Provider::office365, AuthKind::oauth), small, true},
      {"outlook oauth", account_of(Provider::outlook, AuthKind::oauth), small, true},
      {"3 MiB exactly", account_of(Provider::office365, AuthKind::oauth), at_limit, true},
      {"one byte over", account_of(Provider::office365, AuthKind::oauth), at_limit + "x", false},
      {"blind copies", account_of(Provider::office365, AuthKind::oauth), blind, false},
      {"office365 password", account_of(Provider::office365, AuthKind::password), small, false},
      {"gmail oauth", account_of(Provider::gmail, AuthKind::oauth), small, false},
      {"other", account_of(Provider::other, AuthKind::password), small, false},
  };
  for (const Case& c : cases) EXPECT_EQ(graph_applies(c.account, c.raw), c.graph) << c.name;
}

TEST(Routing, SentCopiesWhereTheServerKeepsNone) {
  EXPECT_TRUE(needs_sent_copy(account_of(Provider::other, AuthKind::password)));
  // True even for an account that prefers Graph, because the copy is needed when SMTP carries the
  // message.
  EXPECT_TRUE(needs_sent_copy(account_of(Provider::office365, AuthKind::oauth)));
  EXPECT_FALSE(needs_sent_copy(account_of(Provider::gmail, AuthKind::oauth)));
  // A POP3 account has no Sent folder on the server to file into.
  EXPECT_FALSE(needs_sent_copy(account_of(Provider::other, AuthKind::password, IncomingKind::pop3)));
}

}  // namespace
}  // namespace tovra
