/*
 * Keeps one text per account, replaced whole on each save and returned as it was stored. The JSON
 * is not parsed here in either direction, so its form is a matter between the code that saves it
 * and the code that loads it.
 */
#include "engine/cache/known_folders.hpp"

#include "engine/cache/row.hpp"
#include "store/store_io.hpp"

namespace tovra {
namespace {

constexpr std::string_view kSaveKnownFolders =
    "INSERT OR REPLACE INTO known_folders (account_id, folders, listed_at) VALUES (?1,?2,?3)";
constexpr std::string_view kLoadKnownFolders = "SELECT folders FROM known_folders WHERE account_id = ?1";

}  // namespace

Status save_known_folders(CacheConnection& conn, std::string_view account_id, std::string_view folders_json) {
  auto s = conn.prepare(kSaveKnownFolders);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, folders_json).bind(3, unix_now());
  return s->run();
}

Result<std::optional<std::string>> load_known_folders(CacheConnection& conn, std::string_view account_id) {
  auto s = conn.prepare(kLoadKnownFolders);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id);
  auto row = s->step();
  if (!row) return std::move(row).take_error();
  // No row gives an empty optional, distinct from a stored list that is an empty text.
  if (!row.value()) return std::optional<std::string>{};
  cache_detail::Row r(*s);
  // This is a copy, so the list outlives the statement it was read from.
  std::string folders = r.text(0);
  if (!r.ok()) return r.error();
  return std::optional<std::string>(std::move(folders));
}

}  // namespace tovra
