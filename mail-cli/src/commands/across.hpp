#pragma once
// A command over several accounts (list without --account, search): each
// account's rows or problem, side by side, and the one failure that ends the
// whole command (a role word one of them lacks).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/state/app_state.hpp"
#include "engine/sync/unified_inbox.hpp"
#include "errors.hpp"
#include "store/records.hpp"

namespace tovra::cli {

using AccountStep = std::function<CliResult<AccountRows>(AppState&, const Account&)>;

// `step` for every account (across_accounts, `key` naming the step; one the
// others stopped waiting for gives no rows and left_waiting as its problem). The first account's
// failure of the command, in the accounts' order, is the answer; else the
// rows merged (merge_accounts), its failure classified.
CliResult<MergedRows> gather_accounts(AppState& state, const std::vector<Account>& accounts, const WorkKey& key,
                                      AccountStep step, std::uint32_t limit);

}  // namespace tovra::cli
