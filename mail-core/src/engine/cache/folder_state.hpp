#pragma once
// The `folder_state` table: what the last synchronisation of a folder saw.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

struct FolderState {
  std::uint32_t uid_validity = 0;
  std::uint32_t uid_next = 0;
  std::uint32_t total = 0;
  std::uint32_t unseen = 0;
  std::int64_t synced_at = 0;  // Unix seconds

  bool operator==(const FolderState&) const = default;
};

// Inserts or replaces the folder's row, `synced_at` the current time.
Status save_folder_state(CacheConnection& conn, std::string_view account_id, std::string_view folder,
                         std::uint32_t uid_validity, std::uint32_t uid_next, std::uint32_t total,
                         std::uint32_t unseen);

// The folder's row, or nothing when there is none.
Result<std::optional<FolderState>> load_folder_state(CacheConnection& conn, std::string_view account_id,
                                                     std::string_view folder);

}  // namespace tovra
