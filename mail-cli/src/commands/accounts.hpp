#pragma once
// The account list's tags; its one-line summary is the core's.

#include <string>
#include <vector>

#include "store/account_summary.hpp"
#include "store/records.hpp"

namespace tovra::cli {

// "paused", "signature", "unified", each when it applies, in that order.
std::vector<std::string> account_tags(const Account& account);

}  // namespace tovra::cli
