/*
 * Runs SQL on one SQLite connection and reuses its compiled statements. Database::prepare hands
 * out a Statement that points into the connection's statement cache, and that Statement's
 * destructor resets it and marks the entry free again. Bind errors are held back until step()
 * reports them, while other failures are read from the connection straight away, before another
 * call replaces them. Transaction sends its BEGIN, SAVEPOINT, COMMIT and ROLLBACK through
 * Database::exec and asks SQLite itself whether one is open. Statements and transactions hold a
 * plain pointer to their Database, so it must outlive them and stay at the same address.
 */
#include "engine/cache/sqlite.hpp"

#include <cerrno>
#include <map>
#include <system_error>

#include <sqlite3.h>

namespace tovra::sqlite {

// One prepared statement kept by the connection; in_use while a Statement
// holds it.
struct CachedStatement {
  sqlite3_stmt* stmt = nullptr;
  bool in_use = false;
};

// Statements keep pointers to the entries. A std::map does not move its nodes when others are
// inserted, so those pointers hold while more texts are prepared; entries are erased only in
// close().
struct Database::StatementCache {
  // std::less<> lets a string_view find an entry without a copy.
  std::map<std::string, CachedStatement, std::less<>> slots;
};

// ---- Statement --------------------------------------------------------------

Statement::Statement(Database& db, sqlite3_stmt* stmt, CachedStatement* slot) : db_(&db), stmt_(stmt), slot_(slot) {}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(other.stmt_),
      slot_(other.slot_),
      bind_error_(other.bind_error_),
      bind_message_(std::move(other.bind_message_)) {
  // A null stmt_ makes the moved-from destructor return at once, so the statement is given back or
  // finalized just once.
  other.stmt_ = nullptr;
  other.slot_ = nullptr;
}

Statement::~Statement() {
  if (!stmt_) return;
  if (slot_) {
    // Back to the connection's cache, ready for the next use; the reset also
    // ends a read this statement may have left open.
    sqlite3_reset(stmt_);
    // sqlite3_reset leaves bindings in place. Without this the next user of the same text could
    // run with an old value, or with a blob pointer whose bytes are gone.
    sqlite3_clear_bindings(stmt_);
    slot_->in_use = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

// Keeps the first failure of a chain: if ?2 and ?3 both fail, step() returns the text for ?2. The
// text is copied now because a later call on the connection can replace it.
void Statement::note_bind(int rc) {
  if (rc != SQLITE_OK && bind_error_ == 0) {
    bind_error_ = rc;
    bind_message_ = sqlite3_errmsg(db_->db_);
  }
}

Statement& Statement::bind(int index, std::int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // A string_view may be empty with a null data pointer, which SQLite would
  // store as NULL; "" keeps it an empty text.
  const char* data = text.data() ? text.data() : "";
  // SQLITE_TRANSIENT has SQLite copy the text during the call, so the caller's buffer may be gone
  // before step().
  note_bind(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  const char* data = bytes.data() ? bytes.data() : "";
  // Not copied: a message's body can be a hundred megabytes.
  note_bind(sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_STATIC));
  return *this;
}

Result<bool> Statement::step() {
  // A statement with a failed bind never runs, since the parameter would otherwise count as NULL.
  // The error stays until reset().
  if (bind_error_ != 0) return fail(bind_message_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(db_->failure_text());
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::move(row).take_error();
    if (!row.value()) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_error_ = 0;
  bind_message_.clear();
}

ColumnType Statement::column_type(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return ColumnType::integer;
    case SQLITE_FLOAT: return ColumnType::real;
    case SQLITE_TEXT: return ColumnType::text;
    case SQLITE_BLOB: return ColumnType::blob;
    default: return ColumnType::null;
  }
}

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string Statement::column_text(int index) const {
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  // Asked for after sqlite3_column_text, which may convert the value and so change its byte count.
  // Using the size also keeps NUL bytes inside the text.
  int size = sqlite3_column_bytes(stmt_, index);
  // A NULL column reads as an empty string; column_type tells the two apart.
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::string_view Statement::column_text_view(int index) const {
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  int size = sqlite3_column_bytes(stmt_, index);
  if (!text) return {};
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::string Statement::column_blob(int index) const {
  const void* bytes = sqlite3_column_blob(stmt_, index);
  int size = sqlite3_column_bytes(stmt_, index);
  if (!bytes) return {};  // a zero-length blob
  return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

// ---- Database ---------------------------------------------------------------

Database::Database(sqlite3* db) : db_(db), statements_(std::make_unique<StatementCache>()) {}

Database::Database(Database&& other) noexcept : db_(other.db_), statements_(std::move(other.statements_)) {
  other.db_ = nullptr;
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    statements_ = std::move(other.statements_);
    other.db_ = nullptr;
  }
  return *this;
}

Database::~Database() { close(); }

void Database::close() {
  if (!db_) return;
  if (statements_) {
    // Kept statements are finalized before the connection is closed, as sqlite3_close_v2 keeps a
    // connection alive while any statement on it remains. No Statement from the cache may still be
    // in use here.
    for (auto& [sql, slot] : statements_->slots) sqlite3_finalize(slot.stmt);
    statements_->slots.clear();
  }
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

Result<Database> Database::open(const std::filesystem::path& path) {
  // sqlite3_open_v2 takes a C string, which ends at the first NUL: "a", NUL, "b" would open the
  // file "a". That path is refused with position 1.
  if (auto nul = path.native().find('\0'); nul != std::string::npos) {
    return fail("nul byte found in the database path at position " + std::to_string(nul));
  }
  // SQLite may be built to read names starting with "file:" as URIs, whose
  // query part changes how the database opens; an absolute path never does.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return fail(ec.message());
  const std::string& name = absolute.native();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // The handle usually exists even after a failed open: it holds the message, which is copied
    // before the handle is closed.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail(message);
  }
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

Status Database::exec(std::string_view sql) {
  // sqlite3_exec wants a terminated string.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string error = failed_for_space() ? failure_text() : (message ? message : sqlite3_errmsg(db_));
  sqlite3_free(message);
  return fail(error);
}

// The first use of a text compiles and keeps it, a later use takes the kept statement, and a use
// while that one is out gets a one-off. Entries match on the exact text and stay until close(), so
// varying values belong in bindings. Only the first statement in sql is compiled.
Result<Statement> Database::prepare(std::string_view sql) {
  auto found = statements_->slots.find(sql);
  if (found != statements_->slots.end() && !found->second.in_use) {
    found->second.in_use = true;
    return Statement(*this, found->second.stmt, &found->second);
  }
  // Kept statements are marked persistent so SQLite does not count on them
  // being short-lived when it allocates.
  const bool keep = found == statements_->slots.end();
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), keep ? SQLITE_PREPARE_PERSISTENT : 0,
                              &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(failure_text());
  }
  // Empty or comment-only text compiles without error but yields no statement.
  if (!stmt) return fail("the statement text holds no SQL");
  if (!keep) return Statement(*this, stmt, nullptr);  // the kept one is busy (a nested use)
  auto [slot, inserted] = statements_->slots.emplace(std::string(sql), CachedStatement{stmt, true});
  (void)inserted;
  return Statement(*this, stmt, &slot->second);
}

Status Database::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return fail(sqlite3_errmsg(db_));
  return {};
}

std::string Database::error_message() const { return db_ ? sqlite3_errmsg(db_) : "the database is closed"; }

std::string Database::failure_text() const { return failed_for_space() ? "the disk is full" : error_message(); }

bool Database::failed_for_space() const {
  if (!db_) return false;
  // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, or 3 * 256 +
  // 10, and masks to 10, SQLITE_IOERR. That alone does not tell why the write failed, so the
  // system's errno is checked too.
  return (sqlite3_extended_errcode(db_) & 0xff) == SQLITE_FULL || sqlite3_system_errno(db_) == ENOSPC;
}

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

std::int64_t Database::total_changes() const { return sqlite3_total_changes64(db_); }

bool Database::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

// ---- Transaction ------------------------------------------------------------

namespace {
// One name serves every depth, because SQLite matches the most recent savepoint of that name.
// Nested transactions must therefore end innermost first.
constexpr std::string_view kSavepoint = "SAVEPOINT nested";
constexpr std::string_view kReleaseSavepoint = "RELEASE nested";
}  // namespace

Result<Transaction> Transaction::open(Database& db, std::string_view begin) {
  // Inside an open transaction the begin text is not used, so begin_immediate takes no write lock
  // of its own there.
  const bool nested = db.in_transaction();
  if (auto begun = db.exec(nested ? kSavepoint : begin); !begun) return std::move(begun).take_error();
  return Transaction(db, nested);
}

Result<Transaction> Transaction::begin(Database& db) { return open(db, "BEGIN"); }

Result<Transaction> Transaction::begin_immediate(Database& db) { return open(db, "BEGIN IMMEDIATE"); }

Transaction::Transaction(Transaction&& other) noexcept : db_(other.db_), nested_(other.nested_) {
  other.db_ = nullptr;
}

// SQLite may already have rolled everything back after an error such as a full disk, and then
// nothing is sent. For a savepoint, ROLLBACK TO undoes the work but leaves the savepoint in place,
// so RELEASE must follow to remove it.
Transaction::~Transaction() {
  if (!db_ || !db_->in_transaction()) return;
  if (!nested_) {
    (void)db_->exec("ROLLBACK");
    return;
  }
  (void)db_->exec("ROLLBACK TO nested");
  (void)db_->exec(kReleaseSavepoint);
}

Status Transaction::commit() {
  if (auto done = db_->exec(nested_ ? kReleaseSavepoint : "COMMIT"); !done) return done;  // still open: rolled back
  // Tells the destructor that nothing is left to undo. commit() must not be called again after it
  // succeeds, as it uses db_ unchecked.
  db_ = nullptr;
  return {};
}

}  // namespace tovra::sqlite
