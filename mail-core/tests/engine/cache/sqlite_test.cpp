/*
 * Runs the SQLite wrapper against a real database file in a temporary directory. The fixture opens
 * one connection and creates table t; the tests then drive prepare, bind, step and run on it, or
 * wrap their work in a Transaction. Where a test is about locks, snapshots or uncommitted rows, a
 * second connection to the same file plays the other party. Failures come back as Result values,
 * so the tests compare error texts. Several tests put a statement or transaction in an inner
 * block, because what they check is the effect of its destructor.
 */
#include "engine/cache/sqlite.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tovra::sqlite {
namespace {

class SqliteTest : public ::testing::Test {
 protected:
  SqliteTest() {
    auto opened = Database::open(dir_ / "t.db");
    EXPECT_TRUE(opened.ok()) << opened.error();
    db_.emplace(std::move(opened).value());
    EXPECT_TRUE(db_->exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT NOT NULL)").ok());
  }

  Result<Database> second() { return Database::open(dir_ / "t.db"); }

  // COUNT(*) yields one row even for an empty table, so step() must report a row here. The column
  // may be read only once step() has landed on that row.
  std::int64_t count(Database& db) {
    auto s = db.prepare("SELECT COUNT(*) FROM t");
    EXPECT_TRUE(s.ok() && s->step().value());
    return s->column_int64(0);
  }

  testing::TempDir dir_;
  // Optional because the connection comes out of a Result in the constructor body. It is declared
  // after dir_ and so destroyed before it: the connection goes first, then the directory.
  std::optional<Database> db_;
};

TEST_F(SqliteTest, KeptStatementIsReusedAndAlsoUsableNested) {
  ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')").ok());
  constexpr std::string_view kSql = "SELECT v FROM t WHERE k >= ?1 ORDER BY k";
  auto outer = db_->prepare(kSql);
  ASSERT_TRUE(outer.ok());
  // With a lower bound of 2 the outer statement has two rows to give, b and then c.
  outer->bind(1, std::int64_t{2});
  ASSERT_TRUE(outer->step().value());
  EXPECT_EQ(outer->column_text(0), "b");
  {
    // The kept statement is busy: the same text gets a statement of its own.
    auto inner = db_->prepare(kSql);
    ASSERT_TRUE(inner.ok());
    inner->bind(1, std::int64_t{1});
    ASSERT_TRUE(inner->step().value());
    EXPECT_EQ(inner->column_text(0), "a");
  }
  // Had the inner use shared this statement, its rebinding to 1 would have disturbed the position.
  // Getting c, then the end, shows that the outer cursor was untouched.
  ASSERT_TRUE(outer->step().value());
  EXPECT_EQ(outer->column_text(0), "c");
  EXPECT_FALSE(outer->step().value());

  // Given back reset and unbound: a new use starts from scratch.
  for (int round = 0; round < 3; ++round) {
    // Declared inside the loop, so the statement is given back at the end of a round and the next
    // prepare can take it up again.
    Result<Statement> again = db_->prepare(kSql);
    ASSERT_TRUE(again.ok());
    again->bind(1, std::int64_t{3});
    ASSERT_TRUE(again->step().value());
    EXPECT_EQ(again->column_text(0), "c");
  }
}

TEST_F(SqliteTest, StatementLeftHalfReadDoesNotPinAnOldSnapshot) {
  // In WAL mode a reader keeps seeing the database as it was when its read began. An unfinished
  // SELECT would therefore hold this connection at two rows.
  ASSERT_TRUE(db_->exec("PRAGMA journal_mode = WAL; INSERT INTO t VALUES (1, 'a'), (2, 'b')").ok());
  {
    auto s = db_->prepare("SELECT v FROM t");
    ASSERT_TRUE(s->step().value());  // one row read, the statement not finished
  }
  auto other = second();
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other->exec("INSERT INTO t VALUES (3, 'c')").ok());
  // Three rows are seen only if leaving the block above ended the read, although the SELECT never
  // reached its last row.
  EXPECT_EQ(count(*db_), 3);
}

TEST_F(SqliteTest, ErrorsAreTheDatabaseDescriptions) {
  ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (1, 'a')").ok());
  auto s = db_->prepare("INSERT INTO t VALUES (?1, ?2)");
  s->bind(1, std::int64_t{1}).bind(2, "dup");
  auto run = s->run();
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "UNIQUE constraint failed: t.k");

  auto bad_sql = db_->prepare("SELEKT 1");
  ASSERT_FALSE(bad_sql.ok());
  EXPECT_EQ(bad_sql.error(), "near \"SELEKT\": syntax error");

  auto bad_bind = db_->prepare("SELECT ?1");
  // The statement has one parameter, so index 5 is out of range. bind() returns the statement for
  // chaining, not a result; its failure is kept and comes out of the following step().
  bad_bind->bind(5, std::int64_t{1});
  auto stepped = bad_bind->step();
  ASSERT_FALSE(stepped.ok());
  EXPECT_EQ(stepped.error(), "column index out of range");
}

TEST_F(SqliteTest, EmptyTextIsNotNull) {
  auto s = db_->prepare("INSERT INTO t VALUES (1, ?1)");
  // A default string_view has a null data pointer, and SQLite binds a null text pointer as NULL.
  // Column v is NOT NULL, so the insert succeeds only if the wrapper binds an empty text instead.
  s->bind(1, std::string_view());
  ASSERT_TRUE(s->run().ok());
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  {
    // Left without commit(), the transaction is rolled back by its destructor at the end of the
    // block, and the row goes with it.
    auto tx = Transaction::begin(*db_);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (1, 'a')").ok());
    EXPECT_TRUE(db_->in_transaction());
  }
  EXPECT_FALSE(db_->in_transaction());
  EXPECT_EQ(count(*db_), 0);
  {
    auto tx = Transaction::begin(*db_);
    ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (1, 'a')").ok());
    ASSERT_TRUE(tx->commit().ok());
  }
  EXPECT_EQ(count(*db_), 1);
}

TEST_F(SqliteTest, TransactionInsideAnotherIsItsPart) {
  {
    // SQLite refuses a BEGIN within a transaction, so an inner Transaction has to work on a part
    // of the outer one. Here row 1 belongs to the outer, row 2 is dropped with its inner, and row
    // 3 is kept.
    auto outer = Transaction::begin_immediate(*db_);
    ASSERT_TRUE(outer.ok()) << outer.error();
    ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (1, 'outer')").ok());
    {
      auto dropped = Transaction::begin(*db_);
      ASSERT_TRUE(dropped.ok()) << dropped.error();
      ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (2, 'dropped')").ok());
    }
    EXPECT_TRUE(db_->in_transaction()) << "the inner one's roll-back leaves the outer open";
    auto kept = Transaction::begin(*db_);
    ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (3, 'kept')").ok());
    ASSERT_TRUE(kept->commit().ok());
    EXPECT_TRUE(db_->in_transaction());
    // A connection sees its own uncommitted rows, so only a second one can tell whether the inner
    // commit has already published anything.
    auto reader = second();
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(count(*reader), 0) << "nothing is visible before the outer commit";
    ASSERT_TRUE(outer->commit().ok());
  }
  // Rows 1 and 3. The next block adds row 4 in a committed inner transaction but never commits the
  // outer, so the count stays at 2.
  EXPECT_EQ(count(*db_), 2);
  {
    auto outer = Transaction::begin(*db_);
    auto inner = Transaction::begin_immediate(*db_);
    ASSERT_TRUE(inner.ok()) << inner.error();
    ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (4, 'inner')").ok());
    ASSERT_TRUE(inner->commit().ok());
  }
  EXPECT_EQ(count(*db_), 2) << "the outer roll-back takes the inner's work too";
}

TEST_F(SqliteTest, ImmediateTransactionHoldsOffAnotherWriterFromItsStart) {
  auto other = second();
  ASSERT_TRUE(other.ok());
  // With no busy timeout the insert fails at once instead of waiting for the lock.
  ASSERT_TRUE(other->set_busy_timeout(0).ok());
  // Nothing is written through this transaction: the lock that stops the other connection comes
  // from begin_immediate alone.
  auto tx = Transaction::begin_immediate(*db_);
  ASSERT_TRUE(tx.ok()) << tx.error();
  auto s = other->prepare("INSERT INTO t VALUES (1, 'a')");
  auto run = s->run();
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "database is locked");
}

TEST_F(SqliteTest, BusyTextWhenTheOtherWriterKeepsTheLock) {
  auto other = second();
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
  ASSERT_TRUE(db_->set_busy_timeout(0).ok());
  auto s = db_->prepare("INSERT INTO t VALUES (1, 'a')");
  auto run = s->run();
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "database is locked");
  ASSERT_TRUE(other->exec("COMMIT").ok());
}

TEST(SqliteOpen, NulInThePathIsRefused) {
  // The length is given because a plain C string would end at the NUL. The six characters of
  // /tmp/a take positions 0 to 5, which puts the NUL at 6.
  auto opened = Database::open(std::string("/tmp/a\0b", 8));
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "nul byte found in the database path at position 6");
}

}  // namespace
}  // namespace tovra::sqlite
