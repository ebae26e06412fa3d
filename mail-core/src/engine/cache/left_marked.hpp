#pragma once
// The `left_marked` table: per folder, the messages this program marked
// \Deleted that a server without UIDPLUS could not remove on their own. They
// are this program's marks, so a later plain EXPUNGE may take them; a mark
// not listed here is another program's, and stops one.

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

// UIDs are only meaningful under the folder's UIDVALIDITY they came with.
struct LeftMarks {
  std::uint32_t uid_validity = 0;
  std::vector<std::uint32_t> uids;

  bool operator==(const LeftMarks&) const = default;
};

// The folder's marks, none when none are stored.
Result<LeftMarks> load_left_marks(CacheConnection& conn, std::string_view account_id, std::string_view folder);

// Stores the folder's marks in place of those kept before; no UIDs removes
// the folder's entry.
Status save_left_marks(CacheConnection& conn, std::string_view account_id, std::string_view folder,
                       const LeftMarks& marks);

}  // namespace tovra
