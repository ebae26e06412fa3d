#pragma once
// Taking messages already marked \Deleted out of the selected folder without
// taking anything else. UID EXPUNGE (UIDPLUS) removes just those UIDs; a
// server without UIDPLUS is never sent it. There only a plain EXPUNGE exists,
// which removes every marked message of the folder, so it is sent only when
// UID SEARCH DELETED finds no marked message beyond these and those this
// program marked earlier and could not remove (kept in the cache's
// left_marked): a mark another program set is never acted on. Otherwise the
// messages stay marked, remembered as this program's, and this program never
// shows or counts a marked row.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "engine/cache/left_marked.hpp"
#include "engine/imap/connect.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

enum class Removal { removed, left_marked };

// The UIDs, marked \Deleted in `folder` (selected on the session), are
// removed or left marked; a command that fails is its error. Without UIDPLUS
// the folder is selected again before the search (GNU Mailutils' imap4d
// shows an open session another program's new mark only then), `ours` count
// as the UIDs do when they carry the folder's UIDVALIDITY, and on return
// `ours` holds this program's marks the folder still has.
Result<Removal> expunge_marked(imap::PooledSession& session, const std::string& folder,
                               const std::vector<std::uint32_t>& uids, LeftMarks& ours);

// Ready for this program to store its \Deleted mark on `uids` in `folder`,
// already selected on the session. Without UIDPLUS the folder is selected
// again first: GNU Mailutils' imap4d writes an open session's flags back at
// the next SELECT, so the view it writes back must already hold the marks
// another program set since, or they are undone. There the messages are also
// marked read: one this program leaves marked is hidden, and the unread count
// the server gives for the folder then leaves it out. The flags to store.
Result<std::vector<std::string>> prepare_own_mark(imap::PooledSession& session, const std::string& folder);

// Of `ours`, the marks `folder` still holds, the folder selected for it: none
// under another UIDVALIDITY (or none given), else the UIDs the server still
// has marked \Deleted (another program's EXPUNGE takes them, its STORE may
// take the mark away).
Result<LeftMarks> own_marks_on_server(imap::PooledSession& session, const std::string& folder,
                                      const LeftMarks& ours);

// The folder's left_marked entry; none when the cache cannot say.
LeftMarks load_own_marks(AppState& state, const Account& account, const std::string& folder);

// Stores them when they differ from `before`; a failure is ignored (a mark
// forgotten only ever stops an EXPUNGE).
void save_own_marks(AppState& state, const Account& account, const std::string& folder, const LeftMarks& before,
                    const LeftMarks& after);

// The sentence that says messages stayed marked in `folder` (a path).
std::string left_marked_note(std::size_t count, const std::string& folder);

}  // namespace tovra
