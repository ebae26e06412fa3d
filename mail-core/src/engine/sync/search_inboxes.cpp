/*
 * Searches the inboxes of several accounts and merges the answers into one list, where each
 * account contributes either its matches or its problem.
 */
#include "engine/sync/search_inboxes.hpp"

#include "engine/sync/across_accounts.hpp"
#include "engine/sync/search.hpp"
#include "store/account_store.hpp"

namespace tovra {

Result<MergedRows> search_inboxes(AppState& state, const std::string& criteria, std::uint32_t limit) {
  auto loaded = load_accounts_or_problem(state.config_dir);
  if (!loaded) return std::move(loaded).take_error();
  const std::vector<Account> accounts = covered_accounts(std::move(loaded).value(), AcrossAccounts::search);
  const std::chrono::milliseconds patience = state.account_work.patience();
  // The closures own copies of criteria, limit and patience, so they do not depend on this call's
  // locals.
  std::vector<AccountRows> gathered = across_accounts<AccountRows>(
      state, accounts, WorkKey{.read = SharedRead::inbox_search, .query = criteria, .limit = limit},
      [criteria, limit](AppState& view, const Account& account) {
        auto found = search_on_server(view, account, kept_inbox(view, account), criteria, limit);
        // The error travels inside the account's own rows, so one failing account does not end the
        // search for the others.
        if (!found) return AccountRows{{}, std::move(found).take_error()};
        return AccountRows{std::move(*found), std::nullopt};
      },
      [patience](const Account&) { return AccountRows{{}, fail(left_waiting(patience))}; });
  // Must come before the merge, which moves `gathered` away.
  forget_replaced_parts(state, accounts, gathered);
  return merge_accounts(accounts, std::move(gathered), limit);
}

}  // namespace tovra
