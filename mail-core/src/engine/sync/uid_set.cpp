/*
 * Turns a list of UIDs into compact set text by sorting it, dropping repeats and joining
 * neighbours.
 */
#include "engine/sync/uid_set.hpp"

#include <algorithm>

namespace tovra {

std::string format_uid_set(std::vector<std::uint32_t> uids) {
  std::sort(uids.begin(), uids.end());
  // std::unique drops only adjacent repeats, so the sort must come first.
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  std::string text;
  for (std::size_t i = 0; i < uids.size();) {
    std::size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    if (!text.empty()) text += ',';
    text += std::to_string(uids[i]);
    if (j > i) text += ':' + std::to_string(uids[j]);
    i = j + 1;
  }
  return text;
}

}  // namespace tovra
