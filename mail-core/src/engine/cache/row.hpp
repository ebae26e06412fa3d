#pragma once
// Typed reading of one result row. The first column that does not hold what
// the caller expects is remembered, later reads give defaults, and the row's
// error() names the column; a query turns it into its own failure.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "engine/cache/sqlite.hpp"

namespace tovra::cache_detail {

class Row {
 public:
  explicit Row(const sqlite::Statement& statement) : statement_(statement) {}

  std::string text(int index);
  // The text without a copy, valid until the statement steps on.
  std::string_view text_view(int index);
  std::int64_t integer(int index);
  std::uint32_t unsigned32(int index);

  bool ok() const { return error_.empty(); }
  Error error() const { return fail(error_); }

 private:
  bool expect(int index, sqlite::ColumnType type);
  void note(std::string problem, int index);

  const sqlite::Statement& statement_;
  std::string error_;
};

// Whether "SELECT 1 … WHERE account_id=?1 AND <key>=?2" finds a row.
Result<bool> row_exists(sqlite::Database& conn, std::string_view sql, std::string_view account_id,
                        std::string_view key);

// Runs a statement whose one parameter ?1 is an account id.
Status run_for_account(sqlite::Database& conn, std::string_view sql, std::string_view account_id);

}  // namespace tovra::cache_detail
