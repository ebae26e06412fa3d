#pragma once
// An account's folders for the folder pane: as the server lists them, each
// listing kept in the cache, and that kept listing while the server cannot
// be reached, so cached mail stays in reach offline.

#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "engine/imap/folders.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// imap::load_folders, which keeps each listing for the account (a failure to
// keep it is ignored: the listing is still the answer), with the counts less
// the messages this program left marked \Deleted (left_marked), which it
// never shows.
Result<std::vector<imap::Folder>> list_and_keep_folders(AppState& state, const Account& account);

// The listing kept last, without server contact: a POP3 account's Inbox; no
// folders when none was kept or the kept one cannot be read. A broken cache
// lock is its sentence.
Result<std::vector<imap::Folder>> kept_folders(AppState& state, const Account& account);

// kept_folders with each folder's unread count taken from its cached rows
// (none cached: 0), so counts shown offline agree with the rows shown. A
// failing count is its sentence.
Result<std::vector<imap::Folder>> kept_folders_counted_from_cache(AppState& state, const Account& account);

// The path of the role's folder in the kept listing, without server contact:
// none when no listing was kept or it has no selectable folder of the role.
Result<std::optional<std::string>> kept_folder_by_role(AppState& state, const Account& account,
                                                       imap::FolderRole role);

}  // namespace tovra
