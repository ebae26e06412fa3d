#include "engine/passes/sent_copy.hpp"

#include "engine/imap/folders.hpp"
#include "engine/sync/append.hpp"
#include "oauth/access_token.hpp"
#include "store/log.hpp"

namespace tovra {

bool needs_sent_copy(const Account& account) {
  return account.provider != Provider::gmail && account.incoming.kind != IncomingKind::pop3;
}

void file_sent_copy(AppState& state, const Account& account, std::string_view raw, const PassOptions& options) {
  Result<std::optional<std::string>> sent =
      imap::find_folder_by_role(state, account, imap::FolderRole::sent,
                                [&] { return ensure_access_token(state.config_dir, account, options.platform); });
  if (sent && !*sent) return;
  Status filed = sent ? append_sent_copy(state, account, **sent, raw) : Status(std::move(sent).take_error());
  if (!filed) append_log(state.config_dir, "Sent, but could not file a copy in Sent: " + filed.error());
}

}  // namespace tovra
