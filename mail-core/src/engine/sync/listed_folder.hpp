#pragma once
// A UID is acted on only in the mailbox it was listed from. An action by UID
// runs with the UIDVALIDITY the folder's rows were stored under on its
// session (imap::ListedFolder), and selecting the folder compares it with
// the server's (select_folder): where they differ the UIDs shown name other
// messages now, so nothing is touched, the folder's rows go and the action
// says the folder changed. A folder cleared so (or by a move of the account
// to another server) refuses every UID until it is listed again.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/imap/pool.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/cache_write.hpp"
#include "store/records.hpp"

namespace tovra {

// What the cache holds of the listing the folder's UIDs came from, read
// under the view's lock; nothing known when the cache cannot be read.
imap::ListedFolder stored_listing(AppState& state, const Account& account, const std::string& folder);

// The folder's rows go and it is noted as cleared, once committed; a cache
// that cannot be written is left as it is, and the sentence says why.
Status drop_changed_folder(AppState& state, const Account& account, const std::string& folder);

// `step` on the account's pooled session (imap::run_pooled_for), naming
// messages of `folder` by the UIDs it was listed with.
template <class Step>
auto run_on_listed_folder(AppState& state, const Account& account, std::string_view secret,
                          const std::string& folder, Step&& step)
    -> std::invoke_result_t<Step&, imap::PooledSession&> {
  using ResultType = std::invoke_result_t<Step&, imap::PooledSession&>;
  const imap::ListedFolder listing = stored_listing(state, account, folder);
  bool changed = false;
  ResultType done = imap::run_pooled_for(state, account, secret, [&](imap::PooledSession& session) -> ResultType {
    session.listed = listing;
    ResultType result = step(session);
    changed = changed || session.listed->changed;
    session.listed.reset();
    return result;
  });
  if (changed) log_unkept(state.config_dir, "the clearing of a changed folder", drop_changed_folder(state, account, folder));
  return done;
}

}  // namespace tovra
