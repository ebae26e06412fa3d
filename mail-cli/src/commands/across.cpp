/*
 * Runs one step over several accounts and merges what they give. A slow account becomes an empty
 * result with a problem text, which still counts as success, so it cannot end the command as a
 * failed step does.
 */
#include "commands/across.hpp"

#include <utility>

#include "commands/resolve.hpp"
#include "engine/sync/across_accounts.hpp"

namespace tovra::cli {

CliResult<MergedRows> gather_accounts(AppState& state, const std::vector<Account>& accounts, const WorkKey& key,
                                      AccountStep step, std::uint32_t limit) {
  const auto patience = state.account_work.patience();
  std::vector<CliResult<AccountRows>> results = across_accounts<CliResult<AccountRows>>(
      state, accounts, key, std::move(step),
      [patience](const Account&) { return CliResult<AccountRows>(AccountRows{{}, fail(left_waiting(patience))}); });
  std::vector<AccountRows> gathered;
  // Returning at the first error keeps gathered in step with accounts, entry for entry, for the
  // merge below.
  for (CliResult<AccountRows>& one : results) {
    if (!one) return std::move(one).take_error();
    gathered.push_back(std::move(one).value());
  }
  auto merged = merge_accounts(accounts, std::move(gathered), limit);
  if (!merged) return failed(merged);
  return std::move(merged).value();
}

}  // namespace tovra::cli
