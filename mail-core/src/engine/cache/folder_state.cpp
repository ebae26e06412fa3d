/*
 * Keeps one row of synchronisation figures per account and folder, written whole and read back
 * whole. The table's primary key on account and folder is what makes a save replace the row
 * instead of adding one. A load tells three outcomes apart: a failure, no row, and a row whose
 * columns all passed the typed reads.
 */
#include "engine/cache/folder_state.hpp"

#include "engine/cache/row.hpp"
#include "store/store_io.hpp"

namespace tovra {
namespace {

constexpr std::string_view kSave =
    "INSERT OR REPLACE INTO folder_state (account_id, folder, uid_validity, uid_next, total, unseen, synced_at) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7)";
constexpr std::string_view kLoad =
    "SELECT uid_validity, uid_next, total, unseen, synced_at FROM folder_state WHERE account_id=?1 AND folder=?2";

}  // namespace

Status save_folder_state(CacheConnection& conn, std::string_view account_id, std::string_view folder,
                         std::uint32_t uid_validity, std::uint32_t uid_next, std::uint32_t total,
                         std::uint32_t unseen) {
  auto s = conn.prepare(kSave);
  if (!s) return std::move(s).take_error();
  // The figures are widened to 64 bits, so 4294967295 is stored as itself and not as -1.
  s->bind(1, account_id)
      .bind(2, folder)
      .bind(3, std::int64_t{uid_validity})
      .bind(4, std::int64_t{uid_next})
      .bind(5, std::int64_t{total})
      .bind(6, std::int64_t{unseen})
      .bind(7, unix_now());
  return s->run();
}

Result<std::optional<FolderState>> load_folder_state(CacheConnection& conn, std::string_view account_id,
                                                     std::string_view folder) {
  auto s = conn.prepare(kLoad);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, folder);
  auto row = s->step();
  if (!row) return std::move(row).take_error();
  if (!row.value()) return std::optional<FolderState>{};
  // The indexes follow the column order of kLoad, so the two must change together. The reads are
  // not checked singly: one misfit, such as a uid_next of -1, makes ok() false and the whole row
  // is refused.
  cache_detail::Row r(*s);
  FolderState state;
  state.uid_validity = r.unsigned32(0);
  state.uid_next = r.unsigned32(1);
  state.total = r.unsigned32(2);
  state.unseen = r.unsigned32(3);
  state.synced_at = r.integer(4);
  if (!r.ok()) return r.error();
  return std::optional<FolderState>(state);
}

}  // namespace tovra
