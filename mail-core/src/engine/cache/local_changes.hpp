#pragma once
// The record of what the programs sharing this cache changed in message rows
// (`local_changes`): flags set and rows removed, numbered across the file.
// A refresh takes the mark of the latest change before it asks the server,
// and when it stores what it read it keeps every change made after the mark,
// by this program or the other one, instead of writing the server's older
// view over it.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"
#include "message/envelope.hpp"

namespace tovra {

// The latest change when a refresh began, and when that was (Unix seconds).
struct ChangeMark {
  std::int64_t seq = 0;
  std::int64_t taken_at = 0;
};

// What an action did to one message's row.
struct LocalChange {
  std::optional<bool> seen;
  std::optional<bool> flagged;
  bool removed = false;
};

// Changes are forgotten after this long. A refresh lasts far less (each is
// bounded by its connections' operation limit); one whose mark is older
// cannot know what changed since, and stores nothing.
inline constexpr std::int64_t kLocalChangesKeptSeconds = 3600;

Result<ChangeMark> latest_change_mark(CacheConnection& conn);

// Records the change for each UID and forgets the changes older than kept.
// Run in the transaction that changes the rows, so no refresh stores between
// the two.
Status note_local_change(CacheConnection& conn, std::string_view account_id, std::string_view folder,
                         const std::vector<std::uint32_t>& uids, const LocalChange& change);

// The folder's changes after the mark, per UID, a later one's parts over an
// earlier one's. A mark older than what is kept fails with one sentence.
Result<std::map<std::uint32_t, LocalChange>> local_changes_since(CacheConnection& conn, std::string_view account_id,
                                                                 std::string_view folder, const ChangeMark& since);

// Rows read from the server made to agree with the changes: a removed row
// leaves, a flag set takes its value.
void apply_local_changes(const std::map<std::uint32_t, LocalChange>& changes, std::vector<Envelope>& rows);

}  // namespace tovra
