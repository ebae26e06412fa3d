#include "engine/sync/load_message_body.hpp"

#include <optional>

#include "engine/cache/bodies.hpp"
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

// A cached body is the shown message only while the cache holds the folder
// under the shown listing; otherwise the server is asked, which compares.
std::optional<std::string> cached_body(AppState& state, const Account& account, const ShownUid& shown) {
  auto cache = state.cache.read();
  if (!cache || !cache_holds_shown(**cache, shown.mailbox)) return std::nullopt;
  return load_cached_body(**cache, account.id, shown.mailbox.folder, shown.uid);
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

Result<std::string> detail::fetch_body(imap::PooledSession& session, const std::string& folder, std::uint32_t uid) {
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
                                    const ShownUid& shown) {
  return run_on_shown(state, account, secret, shown.mailbox, [&](imap::PooledSession& session) {
    return detail::fetch_body(session, shown.mailbox.folder, shown.uid);
  });
}

Result<std::string> load_raw_message(AppState& state, const Account& account, const ShownUid& shown, KeepFetched keep,
                                     std::optional<std::string>* not_kept) {
  const std::string& folder = shown.mailbox.folder;
  const std::uint32_t uid = shown.uid;
  if (std::optional<std::string> cached = cached_body(state, account, shown)) return std::move(*cached);
  Result<std::string> fetched = run_server_task<std::string>(
      state, account, [&](const std::string& secret) { return pool_fetch_body(state, account, secret, shown); });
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

Result<MessageView> load_message_body(AppState& state, const Account& account, const ShownUid& shown,
                                      bool load_remote_images, std::optional<std::string>* not_kept) {
  const std::string& folder = shown.mailbox.folder;
  if (ended_the_program({account.id, folder, std::to_string(shown.uid)})) return fail(kEndedTheProgram);
  Result<std::string> raw = load_raw_message(state, account, shown, KeepFetched::yes, not_kept);
  if (!raw) return std::move(raw).take_error();
  return rendered(state, account, folder, shown.uid, std::move(*raw), load_remote_images);
}

std::optional<MessageView> cached_message_body(AppState& state, const Account& account, const ShownUid& shown,
                                               bool load_remote_images) {
  const std::string& folder = shown.mailbox.folder;
  if (ended_the_program({account.id, folder, std::to_string(shown.uid)})) return std::nullopt;
  std::optional<std::string> raw = cached_body(state, account, shown);
  if (!raw) return std::nullopt;
  return rendered(state, account, folder, shown.uid, std::move(*raw), load_remote_images);
}

}  // namespace tovra
