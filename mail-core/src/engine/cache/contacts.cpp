/*
 * Counts how often and how recently each address was seen, and turns these counts into address
 * suggestions. Sightings are first added up in memory per normalized address, then merged into the
 * stored rows with one upsert each. Counts are kept per account, but suggestions add them up
 * across accounts.
 */
#include "engine/cache/contacts.hpp"

#include <algorithm>
#include <unordered_map>

#include "common/text.hpp"
#include "engine/cache/row.hpp"
#include "sanitize/shown_text.hpp"

namespace tovra {
namespace {

// The stored row and the new total are merged in the statement itself. A row with count 3 and
// last_seen 90 that meets a total of 2 and 70 ends with 5 and 90, and an empty new name leaves the
// stored one.
constexpr std::string_view kRecordSightings =
    "INSERT INTO contacts (account_id, address, name, seen_count, last_seen) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT (account_id, address) DO UPDATE SET seen_count = contacts.seen_count + excluded.seen_count, "
    "last_seen = MAX(contacts.last_seen, excluded.last_seen), "
    "name = CASE WHEN excluded.name <> '' THEN excluded.name ELSE contacts.name END";

// The sightings of one address added up.
struct SeenTotal {
  std::string address;
  std::string name;  // the last non-empty one, trimmed and bounded for showing
  std::int64_t count = 0;
  std::int64_t last_seen = 0;
};

constexpr std::string_view kSuggest =
    "SELECT name, address, SUM(seen_count) AS n FROM contacts "
    "WHERE LOWER(address) LIKE ?1 OR LOWER(name) LIKE ?1 "
    "GROUP BY address ORDER BY n DESC, MAX(last_seen) DESC LIMIT ?2";

}  // namespace

Status record_contact_seen(CacheConnection& conn, std::string_view account_id, std::string_view name,
                           std::string_view address, std::int64_t seen_at) {
  return record_contacts_seen(conn, account_id, {ContactSighting{name, address, seen_at}});
}

// No transaction is opened here: when one address fails, those before it stay written unless the
// caller's own transaction undoes them.
Status record_contacts_seen(CacheConnection& conn, std::string_view account_id,
                            const std::vector<ContactSighting>& sightings) {
  std::vector<SeenTotal> totals;
  std::unordered_map<std::string, std::size_t> index;
  for (const ContactSighting& sighting : sightings) {
    std::string_view trimmed = trim(sighting.address);
    if (trimmed.empty()) continue;
    // The map holds each address's position in `totals`; the size taken here is the position the
    // push_back below fills. The address is bounded before it becomes the key, so spellings that
    // end up the same after bounding and lower-casing share one total.
    auto [at, added] = index.try_emplace(ascii_lower(bound_shown_address(trimmed)), totals.size());
    // Starting from the sighting's own time rather than 0 keeps a negative time intact, as the max
    // below would otherwise raise it to 0.
    if (added) totals.push_back({at->first, {}, 0, sighting.seen_at});
    // The reference is taken after the push_back, which may move the vector's elements.
    SeenTotal& total = totals[at->second];
    ++total.count;
    total.last_seen = std::max(total.last_seen, sighting.seen_at);
    if (std::string_view name = trim(sighting.name); !name.empty()) total.name = bound_shown_text(name);
  }
  for (const SeenTotal& total : totals) {
    auto s = conn.prepare(kRecordSightings);
    if (!s) return std::move(s).take_error();
    s->bind(1, account_id).bind(2, total.address).bind(3, total.name).bind(4, total.count).bind(5, total.last_seen);
    if (Status stored = s->run(); !stored) return stored;
  }
  return {};
}

// An address seen 3 times in one account and 4 times in another ranks with 7, ahead of one seen 5
// times in a single account. An empty needle becomes "%%", which matches any text.
Result<std::vector<MessageContact>> suggest_contacts(CacheConnection& conn, std::string_view needle,
                                                     std::uint32_t limit) {
  auto s = conn.prepare(kSuggest);
  if (!s) return std::move(s).take_error();
  s->bind(1, "%" + ascii_lower(trim(needle)) + "%").bind(2, std::int64_t{limit});
  std::vector<MessageContact> out;
  for (;;) {
    auto row = s->step();
    if (!row) return std::move(row).take_error();
    if (!row.value()) return out;
    cache_detail::Row r(*s);
    // Sightings stored before addresses were bounded are bounded here.
    MessageContact contact{bound_shown_text(r.text(0)), bound_shown_address(r.text(1))};
    if (!r.ok()) return r.error();
    out.push_back(std::move(contact));
  }
}

}  // namespace tovra
