#include "engine/sync/expunge_marked.hpp"

#include <algorithm>

#include "engine/imap/mailbox_name.hpp"
#include "engine/sync/uid_set.hpp"

namespace tovra {

Result<Removal> expunge_marked(imap::PooledSession& session, const std::vector<std::uint32_t>& uids) {
  if (uids.empty()) return Removal::removed;
  Result<bool> uidplus = session.session.offers("UIDPLUS");
  if (!uidplus) return std::move(uidplus).take_error();
  if (*uidplus) {
    if (Status expunged = session.session.uid_expunge(format_uid_set(uids)); !expunged) {
      return std::move(expunged).take_error();
    }
    return Removal::removed;
  }
  Result<std::vector<std::uint32_t>> marked = session.session.uid_search("DELETED");
  if (!marked) return std::move(marked).take_error();
  const bool only_these = std::all_of(marked->begin(), marked->end(), [&](std::uint32_t uid) {
    return std::find(uids.begin(), uids.end(), uid) != uids.end();
  });
  if (!only_these) return Removal::left_marked;
  if (Status expunged = session.session.expunge(); !expunged) return std::move(expunged).take_error();
  return Removal::removed;
}

std::string left_marked_note(std::size_t count, const std::string& folder) {
  return std::to_string(count) + " message(s) stay in " + imap::mailbox_display_name(folder) +
         " marked as deleted and are no longer shown: this server can only remove them together with other "
         "messages marked there";
}

}  // namespace tovra
