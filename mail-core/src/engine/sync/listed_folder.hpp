#pragma once
// A UID is acted on only in the mailbox it was shown from. An action by UID
// runs with the UIDVALIDITY its UIDs were shown under on its session
// (imap::ListedFolder), and selecting the folder compares it with the
// server's (select_folder): where they differ the UIDs shown name other
// messages now, so nothing is touched, the folder's rows go and the action
// says the folder changed. The account's version is compared first: an
// account saved since (perhaps to another server of the same UIDVALIDITY)
// refuses every UID shown before.
//
// What is compared is the mailbox the caller showed (ShownMailbox), never
// what the cache holds by then: the other program's refresh may have
// replaced it. A check that cannot be made refuses the action.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/imap/pool.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/cache_write.hpp"
#include "engine/state/shown_uids.hpp"
#include "message/envelope.hpp"
#include "store/records.hpp"

namespace tovra {

// The mailbox to compare on the session: the shown one, once the account's
// version it was listed under is found to be the cache file's (its sentence
// when not: the account was saved since, perhaps to another server). A
// version that cannot be read is its sentence.
Result<imap::ListedFolder> listing_to_compare(AppState& state, const Account& account, const ShownMailbox& shown);

// Whether the cache holds the shown mailbox now: the folder under its
// UIDVALIDITY (where it showed one) and the account under its version. Rows
// and bodies cached for its UIDs are those messages only then.
bool cache_holds_shown(CacheConnection& conn, const ShownMailbox& shown);

// The rows a search of the same work found in `folder`, as shown to its
// actions: their UIDVALIDITY (POP3's none) and the account's version the
// view was marked with (else the cache file's now).
Result<ShownUids> shown_as_found(AppState& state, const Account& account, const std::string& folder,
                                 const std::vector<Envelope>& rows);

// The folder's rows go and it is noted as cleared, once committed, unless
// the cache already holds them under `server_validity`; a cache that cannot
// be written is left as it is, and the sentence says why.
Status drop_changed_folder(AppState& state, const Account& account, const std::string& folder,
                           std::uint32_t server_validity);

// `step` on the account's pooled session (imap::run_pooled_for), naming
// messages of the shown mailbox's folder: selecting it compares the server's
// UIDVALIDITY with the shown one, and where they differ nothing is touched,
// the folder's rows go and the step fails with the shown sentence. Every
// action by UID runs through here.
template <class Step>
auto run_on_shown(AppState& state, const Account& account, std::string_view secret, const ShownMailbox& shown,
                  Step&& step) -> std::invoke_result_t<Step&, imap::PooledSession&> {
  using ResultType = std::invoke_result_t<Step&, imap::PooledSession&>;
  Result<imap::ListedFolder> compared = listing_to_compare(state, account, shown);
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
  if (changed) {
    log_unkept(state.config_dir, "the clearing of a changed folder",
               drop_changed_folder(state, account, shown.folder, server_validity));
  }
  return done;
}

}  // namespace tovra
