#pragma once
// The one-line description of an account that the account list shows.

#include <string>
#include <vector>

#include "store/records.hpp"

namespace tovra::cli {

// "IMAP · host:993 · password" (POP3, OAuth as the account says).
std::string account_summary(const Account& account);

// "paused", "signature", "unified", each when it applies, in that order.
std::vector<std::string> account_tags(const Account& account);

}  // namespace tovra::cli
