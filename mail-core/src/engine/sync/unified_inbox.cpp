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
    std::string inbox = imap::find_folder_by_role(state, account, imap::FolderRole::inbox, secret_source(state, account))
                            .value_or("INBOX");
    auto page = load_folder_messages(state, account, inbox, limit, refresh);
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
