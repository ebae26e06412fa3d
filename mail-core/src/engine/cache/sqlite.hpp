#pragma once
// A thin RAII layer over SQLite: one connection (Database), a prepared
// statement in use (Statement) and a transaction that rolls back unless it is
// committed (Transaction). Errors are SQLite's own descriptions, unchanged,
// but a failure for want of space, which says "the disk is full".
//
// A connection keeps every statement text it has prepared, so running the
// same text again skips the compile step; a Statement hands its prepared
// statement back (reset, bindings cleared) when it goes out of scope, which
// also ends any read it left open. The connection is not thread-safe: its
// owner serialises every use (the cache lock).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tovra::sqlite {

enum class ColumnType { integer, real, text, blob, null };

class Database;
struct CachedStatement;  // one statement kept by a connection

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1 (?1, ?2, …). A failed bind is reported by
  // the next step()/run().
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  // The bytes are used where they are: they must outlive the step or run.
  Statement& bind_blob(int index, std::string_view bytes);

  // One step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end, ignoring any rows.
  Status run();
  // Ready to run again with new bindings.
  void reset();

  // Columns of the current row, numbered from 0.
  ColumnType column_type(int index) const;
  std::int64_t column_int64(int index) const;
  std::string column_text(int index) const;
  // The text without a copy: valid until the next step() or reset().
  std::string_view column_text_view(int index) const;
  std::string column_blob(int index) const;
  std::string column_name(int index) const;

 private:
  friend class Database;
  Statement(Database& db, sqlite3_stmt* stmt, CachedStatement* slot);
  void note_bind(int rc);

  Database* db_;
  sqlite3_stmt* stmt_;
  CachedStatement* slot_;  // the connection's cache entry, or null for a one-off statement
  int bind_error_ = 0;
  std::string bind_message_;
};

class Database {
 public:
  // Opens (creating when missing) the file read-write. The path is always a
  // file name, never read as a URI.
  static Result<Database> open(const std::filesystem::path& path);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  ~Database();

  // Runs a batch of statements without parameters.
  Status exec(std::string_view sql);
  // A prepared statement for sql, from the connection's cache when it has one
  // that is not in use.
  Result<Statement> prepare(std::string_view sql);
  Status set_busy_timeout(int milliseconds);

  // The description of the connection's most recent failure.
  std::string error_message() const;
  // True when that failure was for want of disk space (SQLite's "database or
  // disk is full", or a "disk I/O error" whose cause was ENOSPC).
  bool failed_for_space() const;
  // The sentence of the most recent failure: "the disk is full" for want of
  // space, else SQLite's own.
  std::string failure_text() const;
  // Number of rows changed by the last finished INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // Rows changed by every INSERT, UPDATE or DELETE since the connection opened.
  std::int64_t total_changes() const;
  bool in_transaction() const;

 private:
  friend class Statement;
  struct StatementCache;
  explicit Database(sqlite3* db);
  void close();

  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> statements_;
};

// BEGIN … COMMIT; a transaction not committed rolls back when it is
// destroyed. Begun inside another one it is a savepoint of it: its own work
// rolls back alone, and the outer transaction decides what is kept.
class Transaction {
 public:
  // BEGIN (deferred): the write lock is taken at the first write.
  static Result<Transaction> begin(Database& db);
  // BEGIN IMMEDIATE: the write lock is taken at once (waiting as the busy
  // time-out allows), so what the transaction reads cannot be changed by
  // another connection before it writes.
  static Result<Transaction> begin_immediate(Database& db);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Status commit();

 private:
  Transaction(Database& db, bool nested) : db_(&db), nested_(nested) {}
  static Result<Transaction> open(Database& db, std::string_view begin);
  Database* db_;
  bool nested_;
};

}  // namespace tovra::sqlite
