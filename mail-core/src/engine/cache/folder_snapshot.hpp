#pragma once
// Storing what a refresh read of one folder from the server without undoing
// what either program sharing the cache changed after the refresh began.

#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/result.hpp"
#include "engine/cache/local_changes.hpp"
#include "engine/cache/schema.hpp"
#include "message/envelope.hpp"

namespace tovra {

// What a refresh read, and what it knew before asking.
struct FolderSnapshot {
  // The folder's UIDs whose rows are kept (the window), ascending.
  std::vector<std::uint32_t> window_uids;
  // The server's next UID when the window was read; 0 when not known.
  std::uint32_t uid_next = 0;
  // Taken before the server was asked.
  ChangeMark since;
};

// To run inside the caller's write transaction (begun IMMEDIATE, so nothing
// changes between the check and the write). `rows`, the summaries read, are
// made to agree with the folder's local changes after the mark (a removed
// row leaves them, a flag set keeps its value); the folder's rows outside
// the window are deleted except those changed after the mark and those from
// uid_next on (a later refresh stored them); then `rows` are upserted.
// Returns the UIDs of `rows` that were not cached before.
Result<std::unordered_set<std::uint32_t>> store_folder_snapshot(CacheConnection& conn, std::string_view account_id,
                                                                std::string_view folder,
                                                                const FolderSnapshot& snapshot,
                                                                std::vector<Envelope>& rows);

}  // namespace tovra
