/*
 * Sorts the whole list before cutting it, so the rows dropped are the oldest, whichever account
 * they came from.
 */
#include "commands/message_rows.hpp"

#include <algorithm>

namespace tovra::cli {

void newest_first(std::vector<Envelope>& rows, std::uint32_t limit) {
  std::stable_sort(rows.begin(), rows.end(), [](const Envelope& a, const Envelope& b) { return a.date > b.date; });
  if (rows.size() > limit) rows.resize(limit);
}

}  // namespace tovra::cli
