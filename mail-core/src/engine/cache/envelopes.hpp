#pragma once
// Queries on the `envelopes` table (and the bodies that go with its rows).
// Every operation takes the cache connection from a caller that holds the
// cache lock; failures are the database's own text unless stated otherwise.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "message/envelope.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

// The newest `limit` rows of one folder not marked \Deleted, by date
// descending. account_id and
// folder of each Envelope are the arguments. A row whose columns cannot be
// read fails the call; a `to_json` that is not a list of contacts reads as an
// empty `to` and the row is still returned.
Result<std::vector<Envelope>> cached_envelopes(CacheConnection& conn, std::string_view account_id,
                                               std::string_view folder, std::uint32_t limit);

// Inserts the summaries in one transaction, all or nothing. A row already
// cached keeps its subject, sender, date, thread key and size: only its flags
// change, and its preview when the new one is not empty. A failing row gives
// "could not cache a message: {}".
Status upsert_envelopes(CacheConnection& conn, const std::vector<Envelope>& envelopes);

// Deletes each UID's envelope row, then its body (a failure is ignored), and
// notes each removal as a local change, all in one transaction: a failing
// row delete leaves every row in place.
Status delete_cached_message(CacheConnection& conn, std::string_view account_id, std::string_view folder,
                             const std::vector<std::uint32_t>& uids);

// Sets bit 1 from `seen` and bit 2 from `flagged` where given, keeping every
// other bit, and notes the change of each UID (a UID without a row gets no
// row, only the note), all in one transaction.
Status update_cached_flags(CacheConnection& conn, std::string_view account_id, std::string_view folder,
                           const std::vector<std::uint32_t>& uids, std::optional<bool> seen,
                           std::optional<bool> flagged);

// All envelope rows of one folder (when the server's UIDVALIDITY changed).
Status delete_folder_envelopes(CacheConnection& conn, std::string_view account_id, std::string_view folder);

// Deletes the folder's envelope rows whose UID is not in kept_uids and is
// below below_uid (any UID when it is 0). An empty list keeps none.
Status prune_folder_envelopes(CacheConnection& conn, std::string_view account_id, std::string_view folder,
                              const std::vector<std::uint32_t>& kept_uids, std::uint32_t below_uid);

}  // namespace tovra
