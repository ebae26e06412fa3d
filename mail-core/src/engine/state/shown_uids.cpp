/*
 * Filters a list of UIDs down to those the listing held, keeping the caller's order and repeats.
 */
#include "engine/state/shown_uids.hpp"

#include <algorithm>

namespace tovra {

ShownUids ShownUids::only(const std::vector<std::uint32_t>& some) const {
  ShownUids part{.mailbox = mailbox, .uids = {}};
  for (std::uint32_t uid : some) {
    if (std::find(uids.begin(), uids.end(), uid) != uids.end()) part.uids.push_back(uid);
  }
  return part;
}

}  // namespace tovra
