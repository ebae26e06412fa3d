/*
 * Joins the incoming protocol, host and port with the sign-in kind; whatever is not pop3 reads as
 * IMAP.
 */
#include "store/account_summary.hpp"

namespace tovra {

std::string account_summary(const Account& account) {
  return std::string(account.incoming.kind == IncomingKind::pop3 ? "POP3" : "IMAP") + " · " +
         account.incoming.host + ":" + std::to_string(account.incoming.port) + " · " +
         (account.auth_kind == AuthKind::oauth ? "OAuth" : "password");
}

}  // namespace tovra
