#pragma once
// Taking messages already marked \Deleted out of the selected folder without
// taking anything else. UID EXPUNGE (UIDPLUS) removes just those UIDs; a
// server without UIDPLUS is never sent it. There only a plain EXPUNGE exists,
// which removes every marked message of the folder, so it is sent only when
// UID SEARCH DELETED finds no marked message beyond these: a mark another
// program set is never acted on. Otherwise the messages stay marked, and
// this program never shows or counts a marked row.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "engine/imap/connect.hpp"

namespace tovra {

enum class Removal { removed, left_marked };

// The UIDs, marked \Deleted in the session's selected folder, are removed or
// left marked; a command that fails is its error.
Result<Removal> expunge_marked(imap::PooledSession& session, const std::vector<std::uint32_t>& uids);

// The sentence that says messages stayed marked in `folder` (a path).
std::string left_marked_note(std::size_t count, const std::string& folder);

}  // namespace tovra
