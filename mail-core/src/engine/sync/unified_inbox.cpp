#include "engine/sync/unified_inbox.hpp"

#include <algorithm>

#include "engine/imap/folders.hpp"
#include "engine/sync/load_folder_messages.hpp"
#include "engine/sync/server_task.hpp"
#include "store/account_store.hpp"

namespace tovra {

void newest_first(std::vector<Envelope>& rows, std::uint32_t limit) {
  std::stable_sort(rows.begin(), rows.end(), [](const Envelope& a, const Envelope& b) { return a.date > b.date; });
  if (rows.size() > limit) rows.resize(limit);
}

Result<std::vector<Envelope>> unified_inbox(AppState& state, std::uint32_t limit, bool refresh) {
  auto accounts = load_accounts_or_problem(state.config_dir);
  if (!accounts) return std::move(accounts).take_error();
  std::vector<Envelope> rows;
  std::string problems;
  for (const Account& account : accounts.value()) {
    if (!account.in_unified || account.paused) continue;
    // A failed lookup is the account's failure: reading "INBOX" in its place
    // would start the work again on a server that has just let it down.
    Result<std::string> inbox = imap::lookup_inbox(state, account, secret_source(state, account));
    auto page = inbox ? load_folder_messages(state, account, *inbox, limit, refresh)
                      : Result<std::vector<Envelope>>(std::move(inbox).take_error());
    if (page) {
      rows.insert(rows.end(), std::make_move_iterator(page->begin()), std::make_move_iterator(page->end()));
    } else {
      problems += (problems.empty() ? "" : "; ") + account.name + ": " + page.error();
    }
  }
  if (rows.empty() && !problems.empty()) return fail(problems);
  newest_first(rows, limit);
  return rows;
}

}  // namespace tovra
