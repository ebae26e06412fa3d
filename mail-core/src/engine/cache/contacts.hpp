#pragma once
// The cache's `contacts` table: sender and recipient sightings per account,
// the source of address suggestions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"
#include "message/contact.hpp"

namespace tovra {

// Counts one sighting of address (trimmed, ASCII letters lower-cased) for the
// account: seen_count + 1, the later last_seen, and a non-empty trimmed name
// replaces the stored one, bounded for showing (sanitize/shown_text.hpp). A
// blank address does nothing.
Status record_contact_seen(CacheConnection& conn, std::string_view account_id, std::string_view name,
                           std::string_view address, std::int64_t seen_at);

// One sighting: who was seen and when.
struct ContactSighting {
  std::string_view name, address;
  std::int64_t seen_at = 0;
};

// The sightings counted as record_contact_seen would count them one by one,
// in list order, but with one statement per address: the stored row ends the
// same (seen_count + the address's sightings, the latest last_seen, the last
// non-empty trimmed name). Stops at the first failing statement.
Status record_contacts_seen(CacheConnection& conn, std::string_view account_id,
                            const std::vector<ContactSighting>& sightings);

// Correspondents of all accounts whose address or name contains the needle
// (trimmed, lower-cased; "%" and "_" in it keep their LIKE meaning), one per
// address, most often seen first, then most recently seen; at most `limit`.
// An empty needle lists every correspondent.
Result<std::vector<MessageContact>> suggest_contacts(CacheConnection& conn, std::string_view needle,
                                                     std::uint32_t limit);

}  // namespace tovra
