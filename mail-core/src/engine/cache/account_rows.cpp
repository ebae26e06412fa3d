/*
 * Keeps an account's cached rows and its version in step as the account is saved or deleted. The
 * three note_ functions each open an immediate transaction, bump the version, make their own
 * changes and commit last. A save or deletion calls note_account_changing first and its own
 * function afterwards, so the version rises twice.
 */
#include "engine/cache/account_rows.hpp"

#include <array>

#include "engine/cache/account_versions.hpp"
#include "engine/cache/cleared_folders.hpp"
#include "engine/cache/row.hpp"

namespace tovra {

Status delete_account_rows(CacheConnection& conn, std::string_view account_id) {
  // account_versions is left out on purpose: if its row went too, the version would read as 0
  // again and older work could match it.
  static constexpr std::array<std::string_view, 12> kStatements = {
      "DELETE FROM envelopes WHERE account_id = ?1", "DELETE FROM bodies WHERE account_id = ?1",
      "DELETE FROM folder_state WHERE account_id = ?1", "DELETE FROM pop_seen WHERE account_id = ?1",
      "DELETE FROM contacts WHERE account_id = ?1",  "DELETE FROM events WHERE account_id = ?1",
      "DELETE FROM auto_replied WHERE account_id = ?1", "DELETE FROM known_folders WHERE account_id = ?1",
      "DELETE FROM left_marked WHERE account_id = ?1", "DELETE FROM local_changes WHERE account_id = ?1",
      "DELETE FROM cleared_folders WHERE account_id = ?1", "DELETE FROM cli_listings WHERE account_id = ?1",
  };
  for (auto sql : kStatements) {
    // Rows removed by earlier statements stay removed on a failure unless the caller's transaction
    // undoes them, as note_account_deleted arranges by committing only after success.
    if (auto done = cache_detail::run_for_account(conn, sql, account_id); !done) return done;
  }
  return {};
}

Status note_account_changing(CacheConnection& conn, std::string_view account_id) {
  auto tx = sqlite::Transaction::begin_immediate(conn);
  if (!tx) return std::move(tx).take_error();
  if (Status bumped = bump_account_version(conn, account_id); !bumped) return bumped;
  return tx->commit();
}

Status note_account_saved(CacheConnection& conn, std::string_view account_id, bool other_server) {
  auto tx = sqlite::Transaction::begin_immediate(conn);
  if (!tx) return std::move(tx).take_error();
  if (Status bumped = bump_account_version(conn, account_id); !bumped) return bumped;
  // With the same server the cached mail still applies, so only the version changes.
  if (other_server) {
    if (Status cleared = clear_account_mail(conn, account_id); !cleared) return cleared;
  }
  return tx->commit();
}

Status note_account_deleted(CacheConnection& conn, std::string_view account_id) {
  auto tx = sqlite::Transaction::begin_immediate(conn);
  if (!tx) return std::move(tx).take_error();
  if (Status bumped = bump_account_version(conn, account_id); !bumped) return bumped;
  if (Status deleted = delete_account_rows(conn, account_id); !deleted) return deleted;
  return tx->commit();
}

}  // namespace tovra
