/*
 * Reads message summaries for given UIDs and returns them sorted by date. Each fetch reply goes
 * straight into a SummaryStream as it arrives, and finish hands over the collected envelopes. The
 * pooled variant wraps the same function for callers that hold no session.
 */
#include "engine/sync/fetch_envelopes.hpp"

#include <algorithm>

#include "engine/imap/pool.hpp"
#include "engine/sync/folder_window.hpp"
#include "engine/sync/header_summary.hpp"
#include "engine/sync/summary_stream.hpp"
#include "engine/sync/uid_set.hpp"

namespace tovra {
Result<std::vector<Envelope>> fetch_envelopes(imap::PooledSession& session, const std::string& account_id,
                                              const std::string& folder, const std::vector<std::uint32_t>& uids) {
  if (uids.empty()) return std::vector<Envelope>{};
  Result<FolderCounts> selected = select_folder(session, folder);
  if (!selected) return std::move(selected).take_error();
  SummaryStream summaries(account_id, folder);
  Status fetched = session.session.uid_fetch_each(format_uid_set(uids), kEnvelopeFetchItems,
                                                  [&](imap::FetchData&& reply) { summaries.add(std::move(reply)); });
  // Finished before the fetch status is looked at; on failure the envelopes gathered so far are
  // dropped, so callers get a full result or an error.
  std::vector<Envelope> envelopes = summaries.finish();
  if (!fetched) return fail_again(fetched, folder_failure("could not read", folder, fetched.error()));
  // A plain sort could reorder messages of equal date from one call to the next.
  std::stable_sort(envelopes.begin(), envelopes.end(),
                   [](const Envelope& a, const Envelope& b) { return a.date > b.date; });
  return envelopes;
}

Result<std::vector<Envelope>> detail::pool_fetch_envelopes(AppState& state, const Account& account,
                                                           std::string_view secret, const std::string& folder,
                                                           const std::vector<std::uint32_t>& uids) {
  // Checked here as well, so an empty list does not take a session from the pool.
  if (uids.empty()) return std::vector<Envelope>{};
  return imap::run_pooled_for(state, account, secret,
                              [&](imap::PooledSession& session) { return fetch_envelopes(session, account.id, folder, uids); });
}

}  // namespace tovra
