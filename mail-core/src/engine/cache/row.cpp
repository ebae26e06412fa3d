/*
 * Checks each column's type before reading it and keeps the first mismatch as text, so a query can
 * read a whole row and test ok() once at the end. The two helpers below the class cover statements
 * keyed by an account, with or without a second key.
 */
#include "engine/cache/row.hpp"

#include <limits>

namespace tovra::cache_detail {
namespace {

const char* type_name(sqlite::ColumnType type) {
  switch (type) {
    case sqlite::ColumnType::integer: return "integer";
    case sqlite::ColumnType::real: return "real";
    case sqlite::ColumnType::text: return "text";
    case sqlite::ColumnType::blob: return "blob";
    case sqlite::ColumnType::null: return "null";
  }
  return "unknown";
}

}  // namespace

// The first problem wins, giving for example "invalid column type null at index 1 (uid_next)".
void Row::note(std::string problem, int index) {
  if (!error_.empty()) return;
  error_ = std::move(problem) + " at index " + std::to_string(index) + " (" + statement_.column_name(index) + ")";
}

// After one failure each later read is refused too, even of a sound column.
bool Row::expect(int index, sqlite::ColumnType type) {
  if (!ok()) return false;
  auto actual = statement_.column_type(index);
  if (actual == type) return true;
  note(std::string("invalid column type ") + type_name(actual), index);
  return false;
}

std::string Row::text(int index) {
  return expect(index, sqlite::ColumnType::text) ? statement_.column_text(index) : std::string();
}

std::string_view Row::text_view(int index) {
  return expect(index, sqlite::ColumnType::text) ? statement_.column_text_view(index) : std::string_view();
}

// A refused read gives 0, the same as a stored 0, so only ok() tells them apart.
std::int64_t Row::integer(int index) {
  return expect(index, sqlite::ColumnType::integer) ? statement_.column_int64(index) : 0;
}

std::uint32_t Row::unsigned32(int index) {
  if (!expect(index, sqlite::ColumnType::integer)) return 0;
  std::int64_t value = statement_.column_int64(index);
  // A plain cast would turn -1 into 4294967295; here it becomes an error and the read gives 0.
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
    note("integer " + std::to_string(value) + " out of range", index);
    return 0;
  }
  return static_cast<std::uint32_t>(value);
}

Result<bool> row_exists(sqlite::Database& conn, std::string_view sql, std::string_view account_id,
                        std::string_view key) {
  auto s = conn.prepare(sql);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, key);
  // Whether a row came back is the whole answer; its column is not read.
  return s->step();
}

Status run_for_account(sqlite::Database& conn, std::string_view sql, std::string_view account_id) {
  auto s = conn.prepare(sql);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id);
  return s->run();
}

}  // namespace tovra::cache_detail
