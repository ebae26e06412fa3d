#pragma once
// A UID is acted on only in the mailbox it was listed from. An action by UID
// runs with the UIDVALIDITY the folder's rows were stored under on its
// session (imap::ListedFolder), and selecting the folder compares it with
// the server's (select_folder): where they differ the UIDs shown name other
// messages now, so nothing is touched, the folder's rows go and the action
// says the folder changed. A folder cleared so (or by a move of the account
// to another server) refuses every UID until it is listed again.
//
// Where the caller knows the mailbox its UIDs were listed from (the view's
// `listed`: the page's row, tovramail's own last listing) that is compared
// instead, with the account's version as the cache file holds it: the other
// program's refresh may have replaced what the cache holds since. A check
// that cannot be made refuses the action.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/imap/pool.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/cache_write.hpp"
#include "message/envelope.hpp"
#include "store/records.hpp"

namespace tovra {

// The listing the folder's UIDs came from: the view's, after its account
// version is compared with the cache file's (the listing's sentence when
// they differ), else what the cache holds, read under the view's lock. A
// cache that cannot be read is its sentence.
Result<imap::ListedFolder> listing_to_compare(AppState& state, const Account& account, const std::string& folder);

// The view's actions by UID in `folder` compare the mailbox the same work's
// search found `rows` in (their UIDVALIDITY; POP3's none) and the account's
// version the view was marked with, never what the cache holds by then.
void act_as_found(AppState& state, const Account& account, const std::string& folder, const std::vector<Envelope>& rows);

// The folder's rows go and it is noted as cleared, once committed, unless
// the cache already holds them under `server_validity`; a cache that cannot
// be written is left as it is, and the sentence says why.
Status drop_changed_folder(AppState& state, const Account& account, const std::string& folder,
                           std::uint32_t server_validity);

// `step` on the account's pooled session (imap::run_pooled_for), naming
// messages of `folder` by the UIDs it was listed with.
template <class Step>
auto run_on_listed_folder(AppState& state, const Account& account, std::string_view secret,
                          const std::string& folder, Step&& step)
    -> std::invoke_result_t<Step&, imap::PooledSession&> {
  using ResultType = std::invoke_result_t<Step&, imap::PooledSession&>;
  Result<imap::ListedFolder> compared = listing_to_compare(state, account, folder);
  if (!compared) return std::move(compared).take_error();
  const imap::ListedFolder listing = std::move(compared).value();
  bool changed = false;
  std::uint32_t server_validity = 0;
  ResultType done = imap::run_pooled_for(state, account, secret, [&](imap::PooledSession& session) -> ResultType {
    session.listed = listing;
    ResultType result = step(session);
    if (session.listed->changed) {
      changed = true;
      server_validity = session.listed->server_validity;
    }
    session.listed.reset();
    return result;
  });
  if (changed && state.listed && state.listed->account_id == account.id && state.listed->folder == folder) {
    state.listed->found_changed = true;
  }
  if (changed) log_unkept(state.config_dir, "the clearing of a changed folder", drop_changed_folder(state, account, folder, server_validity));
  return done;
}

}  // namespace tovra
