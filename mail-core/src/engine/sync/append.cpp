/*
 * Files raw messages into IMAP folders in three layers. The outer functions run as a server task
 * that supplies the login secret, the pool_ functions use it to run on the account's pooled
 * session, and append_message sends the APPEND and names the folder in its failure. The sent-copy
 * variant that avoids duplicates searches the folder on that same session before it appends.
 */
#include "engine/sync/append.hpp"

#include <algorithm>

#include "engine/imap/command.hpp"
#include "engine/imap/folders.hpp"
#include "engine/imap/pool.hpp"
#include "engine/sync/folder_window.hpp"
#include "engine/sync/server_task.hpp"

namespace tovra {
namespace {

Status pool_append(AppState& state, const Account& account, std::string_view secret, const std::string& folder,
                   std::string_view raw, const std::vector<std::string>& flags) {
  return imap::run_pooled(state, account, secret, [&](imap::PooledSession& session) {
    return append_message(session, folder, raw, flags);
  });
}

// Only such an id can be searched for as written.
bool is_printable_ascii(std::string_view text) {
  // Bytes 0x20 to 0x7E pass. CR, LF and other controls fail, and so do bytes from 0x80 up, whether
  // char is signed (negative, below 0x20) or not.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace

Status append_message(imap::PooledSession& session, const std::string& folder, std::string_view raw,
                      const std::vector<std::string>& flags) {
  if (Status appended = session.session.append(folder, flags, raw); !appended) {
    return fail_again(appended, folder_failure("could not save to", folder, appended.error()));
  }
  return {};
}

Status pool_append_sent_copy(AppState& state, const Account& account, std::string_view secret,
                             const std::string& folder, std::string_view raw) {
  return pool_append(state, account, secret, folder, raw, {"\\Seen"});
}

Status pool_append_sent_copy_once(AppState& state, const Account& account, std::string_view secret,
                                  const std::string& folder, std::string_view raw, std::string_view message_id) {
  return imap::run_pooled(state, account, secret, [&](imap::PooledSession& session) -> Status {
    // An empty or non-ASCII id skips the search, so the copy is appended unchecked.
    if (is_printable_ascii(message_id)) {
      // UID SEARCH looks only in the selected mailbox, so the folder must be selected first,
      // though APPEND alone needs no selection.
      Result<FolderCounts> selected = select_folder_again(session, folder);
      if (!selected) return std::move(selected).take_error();
      // The id a@b is searched for as <a@b>: HEADER matches substrings, and the brackets keep a
      // longer id such as aa@b from counting as a hit.
      Result<std::vector<std::uint32_t>> found =
          session.session.uid_search("HEADER Message-ID " + imap::quote("<" + std::string(message_id) + ">"));
      // A failed search appends nothing, since a copy may already be there.
      if (!found) return std::move(found).take_error();
      if (!found->empty()) return {};
    }
    return append_message(session, folder, raw, {"\\Seen"});
  });
}

Status pool_append_draft(AppState& state, const Account& account, std::string_view secret, const std::string& folder,
                         std::string_view raw) {
  return pool_append(state, account, secret, folder, raw, {"\\Draft", "\\Seen"});
}

Status append_sent_copy(AppState& state, const Account& account, const std::string& folder, std::string_view raw) {
  return run_server_task<void>(state, account, [&](const std::string& secret) {
    return pool_append_sent_copy(state, account, secret, folder, raw);
  });
}

Status append_sent_copy_once(AppState& state, const Account& account, const std::string& folder, std::string_view raw,
                             std::string_view message_id) {
  return run_server_task<void>(state, account, [&](const std::string& secret) {
    return pool_append_sent_copy_once(state, account, secret, folder, raw, message_id);
  });
}

Status append_draft(AppState& state, const Account& account, const std::string& folder, std::string_view raw) {
  return run_server_task<void>(state, account, [&](const std::string& secret) {
    return pool_append_draft(state, account, secret, folder, raw);
  });
}

Status save_to_drafts(AppState& state, const Account& account, std::string_view raw) {
  Result<std::optional<std::string>> drafts =
      imap::find_folder_by_role(state, account, imap::FolderRole::drafts, secret_source(state, account));
  if (!drafts) return std::move(drafts).take_error();
  // The lookup succeeded but gave no folder; without this return, **drafts below would read an
  // empty optional.
  if (!*drafts) return fail("this account has no Drafts folder");
  return append_draft(state, account, **drafts, raw);
}

}  // namespace tovra
