/*
 * Files a copy of sent mail through one helper, file_copy, which looks up the Sent folder and
 * appends to it. The two public functions differ in the Message-ID they hand over: none, or the
 * one read from raw, by which an earlier copy is recognised. Neither returns a result; a failure
 * ends in the log.
 */
#include "engine/passes/sent_copy.hpp"

#include "engine/imap/folders.hpp"
#include "engine/sync/append.hpp"
#include "engine/sync/header_summary.hpp"
#include "oauth/access_token.hpp"
#include "store/log.hpp"

namespace tovra {

bool needs_sent_copy(const Account& account) {
  return account.provider != Provider::gmail && account.incoming.kind != IncomingKind::pop3;
}

namespace {

// message_id: the one a copy filed before would carry; empty when none counts.
void file_copy(AppState& state, const Account& account, std::string_view raw, const PassOptions& options,
               const std::string& message_id) {
  Result<std::optional<std::string>> sent =
      imap::find_folder_by_role(state, account, imap::FolderRole::sent,
                                [&] { return ensure_access_token(state.config_dir, account, options.platform); });
  // The lookup worked but found no folder. Past this line a successful sent holds a folder, so
  // **sent below is valid.
  if (sent && !*sent) return;
  Status filed = sent ? append_sent_copy_once(state, account, **sent, raw, message_id)
                      : Status(std::move(sent).take_error());
  if (!filed) append_log(state.config_dir, "Sent, but could not file a copy in Sent: " + filed.error());
}

}  // namespace

void file_sent_copy(AppState& state, const Account& account, std::string_view raw, const PassOptions& options) {
  file_copy(state, account, raw, options, std::string());
}

void file_sent_copy_unless_filed(AppState& state, const Account& account, std::string_view raw,
                                 const PassOptions& options) {
  const std::size_t blank = raw.find("\r\n\r\n");
  // The + 2 keeps the line break of the last header: for "A: 1\r\n\r\nhi" blank is 4 and headers
  // is "A: 1\r\n". Without a blank line the whole of raw counts as headers.
  const std::string_view headers = blank == std::string_view::npos ? raw : raw.substr(0, blank + 2);
  file_copy(state, account, raw, options, summarize_header_block(headers).message_id);
}

}  // namespace tovra
