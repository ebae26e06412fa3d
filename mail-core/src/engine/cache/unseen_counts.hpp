#pragma once
// How many of each folder's cached rows are unread: the counts the folder
// pane shows while the server cannot be reached, so they agree with the rows
// shown beside them.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

// Folder path → unread rows of the account, rows marked \Deleted left out; a
// folder without unread rows is absent.
Result<std::map<std::string, std::uint32_t>> cached_unseen_counts(CacheConnection& conn,
                                                                   std::string_view account_id);

}  // namespace tovra
