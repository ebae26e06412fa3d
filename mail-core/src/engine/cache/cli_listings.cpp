/*
 * Remembers, for each account and folder, the UIDVALIDITY and account version of the last recorded
 * listing, and reads them back for comparison. Both values sit in one row and are replaced
 * together, so a reader does not get one from an older listing and one from a newer.
 */
#include "engine/cache/cli_listings.hpp"

#include "engine/cache/row.hpp"

namespace tovra {
namespace {

constexpr std::string_view kRecordListing =
    "INSERT OR REPLACE INTO cli_listings (account_id, folder, uid_validity, account_version) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kLoadListing =
    "SELECT uid_validity, account_version FROM cli_listings WHERE account_id = ?1 AND folder = ?2";

}  // namespace

Status record_cli_listing(CacheConnection& conn, std::string_view account_id, std::string_view folder,
                          const CliListing& listing) {
  auto s = conn.prepare(kRecordListing);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, folder).bind(3, static_cast<std::int64_t>(listing.uid_validity)).bind(4, listing.account_version);
  return s->run();
}

// Three outcomes are kept apart: an error when the query or a column fails, an empty optional when
// there is no row, and otherwise the listing.
Result<std::optional<CliListing>> load_cli_listing(CacheConnection& conn, std::string_view account_id,
                                                   std::string_view folder) {
  auto s = conn.prepare(kLoadListing);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, folder);
  auto row = s->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<CliListing>{};
  cache_detail::Row r(*s);
  CliListing listing{static_cast<std::uint32_t>(r.integer(0)), r.integer(1)};
  // One check after both reads covers both columns.
  if (!r.ok()) return r.error();
  return std::optional<CliListing>{listing};
}

}  // namespace tovra
