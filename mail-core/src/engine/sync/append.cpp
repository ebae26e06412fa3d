#include "engine/sync/append.hpp"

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

Status pool_append_draft(AppState& state, const Account& account, std::string_view secret, const std::string& folder,
                         std::string_view raw) {
  return pool_append(state, account, secret, folder, raw, {"\\Draft", "\\Seen"});
}

Status append_sent_copy(AppState& state, const Account& account, const std::string& folder, std::string_view raw) {
  return run_server_task<void>(state, account, [&](const std::string& secret) {
    return pool_append_sent_copy(state, account, secret, folder, raw);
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
  if (!*drafts) return fail("this account has no Drafts folder");
  return append_draft(state, account, **drafts, raw);
}

}  // namespace tovra
