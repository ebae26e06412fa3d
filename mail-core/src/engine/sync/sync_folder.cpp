#include "engine/sync/sync_folder.hpp"

#include <algorithm>
#include <thread>
#include <unordered_set>

#include "common/test_hook.hpp"
#include "common/text.hpp"
#include "engine/cache/bodies.hpp"
#include "engine/cache/cleared_folders.hpp"
#include "engine/cache/contacts.hpp"
#include "engine/cache/envelopes.hpp"
#include "engine/cache/folder_snapshot.hpp"
#include "engine/cache/folder_state.hpp"
#include "engine/cache/local_changes.hpp"
#include "engine/cache/sqlite.hpp"
#include "engine/pop3/fetch.hpp"
#include "engine/state/blocking_pool.hpp"
#include "engine/state/cache_write.hpp"
#include "engine/sync/fetch_envelopes.hpp"
#include "engine/sync/folder_window.hpp"
#include "engine/sync/server_task.hpp"
#include "store/contacts.hpp"

namespace tovra {
namespace {

constexpr std::string_view kPop3Inbox = "INBOX";

TestHook<>& read_hook() {
  static TestHook<> held;
  return held;
}

void run_read_hook() { read_hook().run(); }

// The mark of the latest local change, taken before the server is asked. A
// broken lock gives none: the store that follows then writes nothing.
Result<ChangeMark> change_mark_now(AppState& state) {
  auto cache = state.cache.read();
  if (!cache) return ChangeMark{};
  return latest_change_mark(**cache);
}

Result<std::vector<Envelope>> sync_pop3_inbox(AppState& state, const Account& account, std::uint32_t window) {
  // Its own connection, stopped as the pooled ones are by a change of the
  // account.
  net::StreamOptions connections = state.connections;
  connections.stop = state.account_work.signal(account.id, connections.begun);
  if (!connections.stop) return net::stopped();
  Result<std::string> secret = login_secret(state, account);
  if (!secret) return std::move(secret).take_error();
  Result<ChangeMark> since = change_mark_now(state);
  if (!since) return std::move(since).take_error();
  Result<std::vector<Envelope>> fetched = blocking_pool().run<std::vector<Envelope>>([&] {
    return fetch_pop3_inbox(state, account, *secret, window, account.incoming.leave_on_server, connections);
  });
  if (!fetched) return fetched;
  run_read_hook();
  auto cache = state.cache.lock();
  if (!cache) return std::move(cache).take_error();
  {
    // A message read or deleted meanwhile (here or in the other program)
    // keeps what was done to it.
    CacheConnection& conn = **cache;
    Result<sqlite::Transaction> tx = sqlite::Transaction::begin_immediate(conn);
    if (!tx) return std::move(tx).take_error();
    auto changes = local_changes_since(conn, account.id, kPop3Inbox, *since);
    if (!changes) return std::move(changes).take_error();
    apply_local_changes(*changes, *fetched);
    if (Status stored = upsert_envelopes(conn, *fetched); !stored) return std::move(stored).take_error();
    if (Status committed = tx->commit(); !committed) return std::move(committed).take_error();
    if (Status committed = cache->commit(); !committed) return std::move(committed).take_error();
  }
  return cached_envelopes(**cache, account.id, kPop3Inbox, window);
}

// The UIDVALIDITY the folder's rows are stored under (0: none), taken before
// the server is asked.
Result<std::uint32_t> stored_validity(AppState& state, const Account& account, const std::string& folder) {
  return state.read_cache([&](CacheConnection& conn) -> Result<std::uint32_t> {
    Result<std::optional<FolderState>> stored = load_folder_state(conn, account.id, folder);
    if (!stored) return std::move(stored).take_error();
    return *stored ? (*stored)->uid_validity : 0;
  });
}

// Inside the window's write transaction: the rows are written only under the
// UIDVALIDITY in force. One stored since the refresh began (the other
// program's refresh, or a folder cleared meanwhile) that is not the one this
// refresh fetched under makes it stale: it writes nothing. Otherwise a
// changed UIDVALIDITY means the cached UIDs name other messages now, and the
// folder's rows and bodies go before the window is stored.
Status fit_stored_validity(CacheConnection& conn, const Account& account, const std::string& folder,
                           std::uint32_t before, std::uint32_t fetched_under) {
  Result<std::optional<FolderState>> stored = load_folder_state(conn, account.id, folder);
  if (!stored) return std::move(stored).take_error();
  const std::uint32_t now = *stored ? (*stored)->uid_validity : 0;
  if (now == fetched_under) return {};
  if (now != before) return fail(folder_changed(folder));
  if (now == 0 || fetched_under == 0) return {};
  if (Status dropped = delete_folder_envelopes(conn, account.id, folder); !dropped) return dropped;
  return delete_folder_bodies(conn, account.id, folder);
}

// One load-change-save of the address book for the new messages' senders,
// the account's own address left out; failures are ignored.
void note_new_senders(AppState& state, const Account& account, const std::vector<const Envelope*>& fresh) {
  std::string own = ascii_lower(account.email);
  std::vector<Correspondent> senders;
  for (const Envelope* envelope : fresh) {
    if (ascii_lower(envelope->from.address) == own) continue;
    senders.push_back(Correspondent{envelope->from.name, envelope->from.address, envelope->date});
  }
  if (senders.empty()) return;
  (void)note_correspondents(state.config_dir, resolve_contacts_path(state.config_dir), senders);
}

// Sightings of the senders of messages that were not cached before, in one
// transaction (a savepoint of the window's).
Status record_new_senders(CacheConnection& conn, const Account& account, const std::vector<const Envelope*>& fresh) {
  if (fresh.empty()) return {};
  std::vector<ContactSighting> sightings;
  sightings.reserve(fresh.size());
  for (const Envelope* envelope : fresh) {
    sightings.push_back({envelope->from.name, envelope->from.address, envelope->date});
  }
  Result<sqlite::Transaction> tx = sqlite::Transaction::begin(conn);
  if (!tx) return std::move(tx).take_error();
  if (Status seen = record_contacts_seen(conn, account.id, sightings); !seen) return seen;
  return tx->commit();
}

// Replaces the folder's rows by the window under one cache lock hold, in one
// write transaction, keeping what was changed after `since` (by this program
// or the other one sharing the cache); `fetched` is made to agree with it.
// The senders new to the cache go into the address book meanwhile, on a
// thread of their own: the book and the cache are separate files, each
// waiting on its own disk flushes. The cache lock is let go before that
// thread is joined, so a book held by another program (or a slow disk) never
// keeps the cache from those who only read it. A broken lock stores nothing
// and notes no one.
Status store_window(AppState& state, const Account& account, const std::string& folder, const FolderWindow& window,
                    const ChangeMark& since, std::uint32_t validity_before, std::vector<Envelope>& fetched) {
  // Declared before the lock, so that on every way out the lock is let go
  // first and the book's thread joined after.
  std::vector<const Envelope*> fresh;
  std::jthread address_book;
  auto cache = state.cache.lock();
  // An account changed or deleted meanwhile: what its old settings fetched
  // is not written (a deleted account's rows go with it).
  if (!cache && cache.kind() == FailureKind::stopped) return std::move(cache).take_error();
  if (!cache) return {};
  CacheConnection& conn = **cache;
  Result<sqlite::Transaction> tx = sqlite::Transaction::begin_immediate(conn);
  if (!tx) return std::move(tx).take_error();
  if (Status fits = fit_stored_validity(conn, account, folder, validity_before, window.counts.uid_validity); !fits) {
    return fits;
  }
  // An empty window is a folder emptied on the server: its rows go too, or
  // the list would keep showing messages that are gone.
  const FolderSnapshot snapshot{window.uids, window.counts.uid_next, since};
  Result<std::unordered_set<std::uint32_t>> added = store_folder_snapshot(conn, account.id, folder, snapshot, fetched);
  if (!added) return std::move(added).take_error();
  for (const Envelope& envelope : fetched) {
    if (added->count(envelope.uid)) fresh.push_back(&envelope);
  }
  address_book = std::jthread([&state, &account, &fresh] {
    try {
      note_new_senders(state, account, fresh);
    } catch (const std::exception&) {
      // The book is a convenience; the window is stored all the same.
    }
  });
  const FolderCounts& counts = window.counts;
  if (Status saved = save_folder_state(conn, account.id, folder, counts.uid_validity, counts.uid_next, counts.total,
                                       counts.unseen);
      !saved) {
    return saved;
  }
  // Listed again: the UIDs shown from now on are good.
  if (Status listed = forget_cleared_folder(conn, account.id, folder); !listed) return listed;
  // Suggestions are a convenience: the window is stored without them.
  log_unkept(state.config_dir, "the senders of new messages", record_new_senders(conn, account, fresh));
  if (Status committed = tx->commit(); !committed) return committed;
  return cache->commit();
}

Result<std::vector<Envelope>> sync_imap_folder(AppState& state, const Account& account, const std::string& folder,
                                               std::uint32_t window) {
  const std::uint32_t w = window == 0 ? 1 : window;
  // A short listing must not shrink what the other program (or the next
  // start offline) shows: the rows of the synchronisation window stay.
  const std::uint32_t kept = std::max(w, account.sync.window);
  Result<ChangeMark> since = change_mark_now(state);
  if (!since) return std::move(since).take_error();
  Result<std::uint32_t> validity_before = stored_validity(state, account, folder);
  if (!validity_before) return std::move(validity_before).take_error();
  Result<FolderWindow> selected = run_server_task<FolderWindow>(state, account, [&](const std::string& secret) {
    return pool_select_window(state, account, secret, folder, kept);
  });
  if (!selected) return std::move(selected).take_error();
  const std::vector<std::uint32_t>& uids = selected->uids;
  const std::vector<std::uint32_t> newest(uids.end() - std::min<std::size_t>(w, uids.size()), uids.end());
  Result<std::vector<Envelope>> fetched =
      run_server_task<std::vector<Envelope>>(state, account, [&](const std::string& secret) {
        return detail::pool_fetch_envelopes(state, account, secret, folder, newest);
      });
  if (!fetched) return fetched;
  for (Envelope& envelope : *fetched) {
    envelope.account_id = account.id;
    envelope.listed_validity = selected->counts.uid_validity;
  }
  run_read_hook();
  if (Status stored = store_window(state, account, folder, *selected, *since, *validity_before, *fetched); !stored) {
    return std::move(stored).take_error();
  }
  // Marked rows are stored with their mark (so a row another program marked
  // stops showing) but never returned.
  std::erase_if(*fetched, [](const Envelope& envelope) { return envelope.deleted; });
  return fetched;
}

}  // namespace

void set_refresh_read_hook(std::function<void()> hook) { read_hook().set(std::move(hook)); }

Result<std::vector<Envelope>> sync_folder(AppState& state, const Account& account, const std::string& folder,
                                          std::uint32_t window) {
  AppState view = for_account(state, account.id);
  if (account.incoming.kind == IncomingKind::pop3) return sync_pop3_inbox(view, account, window);
  return sync_imap_folder(view, account, folder, window);
}

}  // namespace tovra
