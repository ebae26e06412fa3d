#pragma once
// The `cli_listings` table: per account and folder, the mailbox tovramail's
// own last listing showed (the folder's UIDVALIDITY and the account's
// version). An action by UID of tovramail compares that, not what the
// shared cache holds, which the desktop's refresh may have replaced since.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

struct CliListing {
  std::uint32_t uid_validity = 0;
  std::int64_t account_version = 0;

  bool operator==(const CliListing&) const = default;
};

// Inserts or replaces the folder's row.
Status record_cli_listing(CacheConnection& conn, std::string_view account_id, std::string_view folder,
                          const CliListing& listing);

// The folder's row; none when tovramail never listed it.
Result<std::optional<CliListing>> load_cli_listing(CacheConnection& conn, std::string_view account_id,
                                                   std::string_view folder);

}  // namespace tovra
