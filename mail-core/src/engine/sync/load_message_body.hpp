#pragma once
// Opening a message: its raw text from the body cache or from the server
// (then kept in the cache, which is trimmed), rendered for reading.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"
#include "engine/imap/connect.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/shown_uids.hpp"
#include "message/render/message_view.hpp"
#include "store/records.hpp"

namespace tovra {

// Bodies fetched from IMAP servers that the cache keeps.
inline constexpr std::uint32_t kKeptBodies = 2000;

// The shown message's raw text from the server, compared as every action by
// UID is (run_on_shown); fails as detail::fetch_body.
Result<std::string> pool_fetch_body(AppState& state, const Account& account, std::string_view secret,
                                    const ShownUid& shown);

// Whether a body fetched from the server is kept in the body cache.
enum class KeepFetched { no, yes };

// The raw message: from the body cache while it holds the shown mailbox, else (after the paused and POP3
// refusals) fetched from the server and, with KeepFetched::yes, stored in the
// cache, which is then trimmed; a body that could not be stored fails the
// load ("could not store a downloaded message: {why}"), unless `not_kept` is
// given: the message is then loaded all the same and that sentence put there
// (reading does not depend on the cache; what counts on the cached copy, a
// mark on the server, asks `not_kept` first).
Result<std::string> load_raw_message(AppState& state, const Account& account, const ShownUid& shown, KeepFetched keep,
                                     std::optional<std::string>* not_kept = nullptr);

// The rendered message. A cached body opens even for a paused or POP3
// account; an uncached one is refused for those before any network work.
// `not_kept` as for load_raw_message.
Result<MessageView> load_message_body(AppState& state, const Account& account, const ShownUid& shown,
                                      bool load_remote_images, std::optional<std::string>* not_kept = nullptr);

// The rendered message from the body cache alone, without server contact;
// none when its body is not cached or the cache no longer holds the shown
// mailbox.
std::optional<MessageView> cached_message_body(AppState& state, const Account& account, const ShownUid& shown,
                                               bool load_remote_images);

namespace detail {

// UID FETCH of BODY.PEEK[] (the \Seen flag stays as it is) after selecting
// the folder. Failures: "could not fetch the message: {}"; not found: "no
// message with UID {uid} in folder {folder}" for a UID at or above the
// folder's UIDNEXT (never given out), else "that message is no longer on the
// server".
// Inside an action already compared.
Result<std::string> fetch_body(imap::PooledSession& session, const std::string& folder, std::uint32_t uid);

}  // namespace detail

}  // namespace tovra
