#pragma once
// Selecting a folder on the pooled session and finding the UIDs of its newest
// messages: the first half of every folder synchronisation.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "engine/imap/connect.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// The counters read when a folder is selected; 0 where the server gave none.
struct FolderCounts {
  std::uint32_t total = 0;         // EXISTS of SELECT, or MESSAGES of STATUS
  std::uint32_t uid_next = 0;      // UIDNEXT of SELECT; 0 from STATUS
  std::uint32_t uid_validity = 0;  // UIDVALIDITY of the folder's SELECT on the session
  std::uint32_t unseen = 0;        // SELECT: first unseen sequence number; STATUS: unseen count

  bool operator==(const FolderCounts&) const = default;
};

// On the folder already selected on the session: STATUS (MESSAGES UNSEEN)
// ("could not read {folder}: {error}"), or SELECT again when the STATUS
// reply held no count; otherwise SELECT ("could not open {folder}:
// {error}"), which makes it the session's selected folder. While an action
// by UID in the folder runs (session.listed), fails after selecting when the
// folder's UIDVALIDITY is not the one its UIDs were shown under.
Result<FolderCounts> select_folder(imap::PooledSession& session, const std::string& folder);

// The folder's UIDNEXT after select_folder gave `selected`: SELECT's, or when
// the folder was read by STATUS, asked for by STATUS (UIDNEXT); 0 when the
// server does not say. UIDs at or above it were never given to a message.
std::uint32_t uid_next_of(imap::PooledSession& session, const std::string& folder, const FolderCounts& selected);

// UIDs a folder never gave to any message (at or above its UIDNEXT): "no
// message with UID 99999 in folder {folder}", or "no messages with UIDs 7, 9
// in folder {folder}", the folder as people read it.
std::string uids_never_given(const std::vector<std::uint32_t>& uids, std::string_view folder);

// SELECT, even of the folder already selected: some servers show an open
// session what other programs changed only then. Fails as select_folder.
Result<FolderCounts> select_folder_again(imap::PooledSession& session, const std::string& folder);

// "the folder {name} changed on the server; its list was cleared, refresh it"
std::string folder_changed(std::string_view folder);

// Whether a server's refusal says the folder does not exist: the RFC 5530
// code, TRYCREATE, or the words servers without them use (imap4d's "Could
// not open" of a name that is no folder).
bool names_a_missing_folder(std::string_view error);

// "{attempt} {folder}: not found on the server", the folder (a path) as
// people read it.
std::string folder_not_found(std::string_view attempt, std::string_view folder);

// "{attempt} {folder}: {server's words}", the folder as people read it, also
// where the server's words name it in the form it has on the wire.
std::string folder_failure(std::string_view attempt, std::string_view folder, std::string_view server_words);

// The UIDs of the newest `window` messages, ascending (repeats kept). An empty
// folder sends nothing more. Failure: "could not list {folder}: {error}".
Result<std::vector<std::uint32_t>> fetch_window_uids(imap::PooledSession& session, const std::string& folder,
                                                     std::uint32_t window);

struct FolderWindow {
  FolderCounts counts;  // from the first select of the task
  std::vector<std::uint32_t> uids;
};

// The pool task: select_folder, then fetch_window_uids.
Result<FolderWindow> pool_select_window(AppState& state, const Account& account, std::string_view secret,
                                        const std::string& folder, std::uint32_t window);

}  // namespace tovra
