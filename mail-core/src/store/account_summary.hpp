#pragma once
// The one-line description of an account that both programs' account lists
// show.

#include <string>

#include "store/records.hpp"

namespace tovra {

// "IMAP · host:993 · password" (POP3, OAuth as the account says).
std::string account_summary(const Account& account);

}  // namespace tovra
