#include "engine/sync/load_message_body.hpp"

#include <optional>

#include "engine/cache/account_versions.hpp"
#include "engine/cache/bodies.hpp"
#include "engine/cache/folder_state.hpp"
#include "engine/imap/mailbox_name.hpp"
#include "engine/imap/pool.hpp"
#include "engine/state/cache_write.hpp"
#include "engine/sync/folder_window.hpp"
#include "engine/sync/listed_folder.hpp"
#include "engine/sync/server_task.hpp"
#include "message/render/render.hpp"
#include "store/account_store.hpp"
#include "store/ended_reading.hpp"

namespace tovra {
namespace {

// Where the caller says which listing its UID came from, a cached body is
// that message only while the cache holds the folder under that listing;
// otherwise the server is asked, which compares.
bool cache_holds_listing(CacheConnection& conn, const ListedMailbox& listed) {
  // A listing without a UIDVALIDITY (POP3, a server that gives none) has only its version to compare.
  if (listed.uid_validity != 0) {
    Result<std::optional<FolderState>> stored = load_folder_state(conn, listed.account_id, listed.folder);
    if (!stored || !*stored || (*stored)->uid_validity != listed.uid_validity) return false;
  }
  if (!listed.account_version) return true;
  Result<std::int64_t> version = account_version(conn, listed.account_id);
  return version && *version == *listed.account_version;
}

std::optional<std::string> cached_body(AppState& state, const Account& account, const std::string& folder,
                                       std::uint32_t uid) {
  auto cache = state.cache.read();
  if (!cache) return std::nullopt;
  const std::optional<ListedMailbox>& listed = state.listed;
  if (listed && listed->account_id == account.id && listed->folder == folder && !cache_holds_listing(**cache, *listed)) {
    return std::nullopt;
  }
  return load_cached_body(**cache, account.id, folder, uid);
}

// The fetched body in the cache, once committed; the oldest bodies beyond
// the kept number go in the same transaction.
Status keep_body(AppState& state, const Account& account, const std::string& folder, std::uint32_t uid,
                 const std::string& raw) {
  return write_cache(state.cache, [&](CacheConnection& conn) {
    Status stored = store_body(conn, account.id, folder, uid, raw);
    return stored ? trim_bodies(conn, kKeptBodies) : stored;
  });
}

// The message as the reader shows it, with the settings' image and colour
// choices.
MessageView rendered(AppState& state, const Account& account, const std::string& folder, std::uint32_t uid,
                     std::string&& raw, bool load_remote_images) {
  Settings settings = load_settings(state.config_dir);
  RenderOptions options;
  options.load_remote_images = load_remote_images || settings.load_remote_images;
  options.force_readable_colors = settings.force_readable_colors;
  const ReadingMessage reading({account.id, folder, std::to_string(uid)});
  MessageView view = render_owned_message(std::move(raw), options);
  view.envelope.account_id = account.id;
  view.envelope.folder = folder;
  view.envelope.uid = uid;
  return view;
}

}  // namespace

Result<std::string> fetch_body(imap::PooledSession& session, const std::string& folder, std::uint32_t uid) {
  Result<FolderCounts> selected = select_folder(session, folder);
  if (!selected) return std::move(selected).take_error();
  Result<std::vector<imap::FetchData>> fetched = session.session.uid_fetch(std::to_string(uid), "(BODY.PEEK[])");
  if (!fetched) return fail_again(fetched, "could not fetch the message: " + fetched.error());
  for (imap::FetchData& data : *fetched) {
    // A server may send unasked FETCH replies (flag changes of other
    // messages); only this UID's body counts.
    if (data.uid && *data.uid != uid) continue;
    // Moved, not copied: a message can be a hundred megabytes.
    if (std::string* whole = data.whole_message()) return std::move(*whole);
  }
  // A UID at or above UIDNEXT was never given to a message: nothing was
  // there to go.
  const std::uint32_t next = uid_next_of(session, folder, *selected);
  if (next != 0 && uid >= next) return fail(FailureKind::not_found, uids_never_given({uid}, folder));
  return fail(FailureKind::not_found, "that message is no longer on the server");
}

Result<std::string> pool_fetch_body(AppState& state, const Account& account, std::string_view secret,
                                    const std::string& folder, std::uint32_t uid) {
  return run_on_listed_folder(state, account, secret, folder,
                              [&](imap::PooledSession& session) { return fetch_body(session, folder, uid); });
}

Result<std::string> load_raw_message(AppState& state, const Account& account, const std::string& folder,
                                     std::uint32_t uid, KeepFetched keep, std::optional<std::string>* not_kept) {
  if (std::optional<std::string> cached = cached_body(state, account, folder, uid)) return std::move(*cached);
  Result<std::string> fetched = run_server_task<std::string>(
      state, account, [&](const std::string& secret) { return pool_fetch_body(state, account, secret, folder, uid); });
  if (!fetched || keep == KeepFetched::no) return fetched;
  // Opened only once kept: what follows an opening (a mark on the server) may
  // count on the cached copy.
  if (Status kept = keep_body(state, account, folder, uid, *fetched); !kept) {
    Error why = not_stored(std::move(kept).take_error());
    if (!not_kept) return why;
    *not_kept = why.message;
  }
  return fetched;
}

Result<MessageView> load_message_body(AppState& state, const Account& account, const std::string& folder,
                                      std::uint32_t uid, bool load_remote_images, std::optional<std::string>* not_kept) {
  if (ended_the_program({account.id, folder, std::to_string(uid)})) return fail(kEndedTheProgram);
  Result<std::string> raw = load_raw_message(state, account, folder, uid, KeepFetched::yes, not_kept);
  if (!raw) return std::move(raw).take_error();
  return rendered(state, account, folder, uid, std::move(*raw), load_remote_images);
}

std::optional<MessageView> cached_message_body(AppState& state, const Account& account, const std::string& folder,
                                               std::uint32_t uid, bool load_remote_images) {
  if (ended_the_program({account.id, folder, std::to_string(uid)})) return std::nullopt;
  std::optional<std::string> raw = cached_body(state, account, folder, uid);
  if (!raw) return std::nullopt;
  return rendered(state, account, folder, uid, std::move(*raw), load_remote_images);
}

}  // namespace tovra
