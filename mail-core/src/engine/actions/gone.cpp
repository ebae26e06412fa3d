/*
 * Works out which requested UIDs a folder lacks and words that for people, with or without the
 * numbers.
 */
#include "engine/actions/gone.hpp"

#include <set>

#include "engine/imap/mailbox_name.hpp"

namespace tovra {

std::vector<std::uint32_t> missing_uids(const std::vector<std::uint32_t>& asked,
                                        const std::vector<std::uint32_t>& present) {
  // Sets on both sides mean neither list has to be sorted: asked 9, 7, 7 with 7 present gives 9.
  const std::set<std::uint32_t> held(present.begin(), present.end());
  const std::set<std::uint32_t> wanted(asked.begin(), asked.end());
  std::vector<std::uint32_t> missing;
  for (std::uint32_t uid : wanted) {
    if (held.count(uid) == 0) missing.push_back(uid);
  }
  return missing;
}

std::string gone_from_folder(std::size_t missing, std::size_t asked, const std::string& folder) {
  const std::string where = imap::mailbox_display_name(folder);
  // The wording depends on asked, not on missing, so call this only when something is missing; a
  // missing count of 0 would still claim a loss.
  if (asked <= 1) return "that message is no longer in " + where;
  return std::to_string(missing) + " of the messages are no longer in " + where;
}

std::string uids_gone_from_folder(const std::vector<std::uint32_t>& missing, const std::string& folder) {
  std::string named;
  for (std::uint32_t uid : missing) named += (named.empty() ? "" : ", ") + std::to_string(uid);
  const std::string where = imap::mailbox_display_name(folder);
  if (missing.size() == 1) return "message " + named + " is no longer in " + where;
  return "messages " + named + " are no longer in " + where;
}

}  // namespace tovra
