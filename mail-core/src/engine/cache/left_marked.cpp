/*
 * Stores a folder's marked UIDs as one JSON array in one row, and reads them back as one result
 * row per UID through json_each. A save replaces the whole list, so adding a mark means loading,
 * extending and saving. The stored UIDVALIDITY is returned but not compared with the folder's
 * present one; that is left to the caller.
 */
#include "engine/cache/left_marked.hpp"

#include <string>

namespace tovra {
namespace {

constexpr std::string_view kLoadLeftMarks =
    "SELECT left_marked.uid_validity, each.value FROM left_marked, json_each(left_marked.uids) AS each "
    "WHERE account_id = ?1 AND folder = ?2";
constexpr std::string_view kSaveLeftMarks =
    "INSERT OR REPLACE INTO left_marked (account_id, folder, uid_validity, uids) VALUES (?1,?2,?3,?4)";
constexpr std::string_view kForgetLeftMarks = "DELETE FROM left_marked WHERE account_id = ?1 AND folder = ?2";

std::string json_uid_list(const std::vector<std::uint32_t>& uids) {
  std::string text = "[";
  for (std::uint32_t uid : uids) {
    // Before the first UID the text holds only the bracket, so 3 and 7 give [3,7] with no leading
    // comma.
    if (text.size() > 1) text += ',';
    text += std::to_string(uid);
  }
  return text + "]";
}

}  // namespace

Result<LeftMarks> load_left_marks(CacheConnection& conn, std::string_view account_id, std::string_view folder) {
  auto s = conn.prepare(kLoadLeftMarks);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, folder);
  LeftMarks marks;
  for (;;) {
    Result<bool> row = s->step();
    if (!row) return std::move(row).take_error();
    // A folder without an entry ends here at the first step, with uid_validity 0 and no UIDs.
    if (!*row) return marks;
    // Anything but a UID is no mark of ours.
    const std::int64_t uid = s->column_int64(1);
    // The upper bound keeps the cast below from cutting 4294967296 to 0.
    if (s->column_type(1) != sqlite::ColumnType::integer || uid < 1 || uid > 0xFFFFFFFF) continue;
    marks.uid_validity = static_cast<std::uint32_t>(s->column_int64(0));
    marks.uids.push_back(static_cast<std::uint32_t>(uid));
  }
}

Status save_left_marks(CacheConnection& conn, std::string_view account_id, std::string_view folder,
                       const LeftMarks& marks) {
  // Both statements take the account and folder as ?1 and ?2, but the delete has no ?3 or ?4,
  // hence the condition on the later binds.
  auto s = conn.prepare(marks.uids.empty() ? kForgetLeftMarks : kSaveLeftMarks);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, folder);
  if (!marks.uids.empty()) s->bind(3, std::int64_t{marks.uid_validity}).bind(4, json_uid_list(marks.uids));
  return s->run();
}

}  // namespace tovra
