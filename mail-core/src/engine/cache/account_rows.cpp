#include "engine/cache/account_rows.hpp"

#include <array>

#include "engine/cache/row.hpp"

namespace tovra {

Status delete_account_rows(CacheConnection& conn, std::string_view account_id) {
  static constexpr std::array<std::string_view, 10> kStatements = {
      "DELETE FROM envelopes WHERE account_id = ?1", "DELETE FROM bodies WHERE account_id = ?1",
      "DELETE FROM folder_state WHERE account_id = ?1", "DELETE FROM pop_seen WHERE account_id = ?1",
      "DELETE FROM contacts WHERE account_id = ?1",  "DELETE FROM events WHERE account_id = ?1",
      "DELETE FROM auto_replied WHERE account_id = ?1", "DELETE FROM known_folders WHERE account_id = ?1",
      "DELETE FROM left_marked WHERE account_id = ?1", "DELETE FROM local_changes WHERE account_id = ?1",
  };
  for (auto sql : kStatements) {
    if (auto done = cache_detail::run_for_account(conn, sql, account_id); !done) return done;
  }
  return {};
}

}  // namespace tovra
