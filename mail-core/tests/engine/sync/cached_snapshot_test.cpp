// A cached list read while the other program's refresh commits: the rows and
// the UIDVALIDITY they are labelled with come from one moment, never one
// folder's rows under another's UIDVALIDITY.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/cache/envelopes.hpp"
#include "engine/cache/folder_state.hpp"
#include "engine/sync/load_folder_messages.hpp"
#include "sync_fixture.hpp"

namespace tovra {
namespace {

constexpr int kSwaps = 1500;
constexpr int kRows = 20;
constexpr const char* kFolder = "Work";

// One refresh of a folder made again: its rows and its state in one write
// transaction, each row's subject naming the UIDVALIDITY it belongs to.
Status swap_folder(AppState& state, const std::string& account_id, std::uint32_t validity) {
  auto cache = state.cache.lock();
  if (!cache) return std::move(cache).take_error();
  auto tx = sqlite::Transaction::begin_immediate(**cache);
  if (!tx) return std::move(tx).take_error();
  if (Status dropped = delete_folder_envelopes(**cache, account_id, kFolder); !dropped) return dropped;
  std::vector<Envelope> rows(kRows);
  for (int i = 0; i < kRows; ++i) {
    rows[i].account_id = account_id;
    rows[i].folder = kFolder;
    rows[i].uid = static_cast<std::uint32_t>(i + 1);
    rows[i].date = 1700000000 + i;
    rows[i].subject = "v" + std::to_string(validity);
  }
  if (Status stored = upsert_envelopes(**cache, rows); !stored) return stored;
  if (Status saved = save_folder_state(**cache, account_id, kFolder, validity, kRows + 1, kRows, 0); !saved) {
    return saved;
  }
  return tx->commit();
}

TEST(CachedSnapshot, RowsAreNeverLabelledWithAnotherMomentsUidValidity) {
  tovra::testing::TempDir dir;
  const std::filesystem::path config = dir / "config";
  Account account;
  account.id = "acct";
  {
    auto state = sync_testing::new_state(config);
    ASSERT_TRUE(swap_folder(*state, account.id, 1).ok());
  }
  // The other program, a process of its own, refreshes the folder again and again.
  const pid_t writer = ::fork();
  if (writer == 0) {
    auto state = open_app_state(config, nullptr);
    if (!state) ::_exit(2);
    for (std::uint32_t validity = 2; validity < 2 + kSwaps; ++validity) {
      if (!swap_folder(**state, account.id, validity)) ::_exit(1);
    }
    ::_exit(0);
  }
  auto state = sync_testing::new_state(config);
  int reads = 0;
  int mislabelled = 0;
  int status = -1;
  while (::waitpid(writer, &status, WNOHANG) == 0) {
    auto rows = cached_folder_messages(*state, account, kFolder, kRows);
    ASSERT_TRUE(rows.ok()) << rows.error();
    ++reads;
    for (const Envelope& row : *rows) {
      if (row.subject != "v" + std::to_string(row.listed_validity)) ++mislabelled;
    }
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GT(reads, 100);
  EXPECT_EQ(mislabelled, 0) << "of " << reads << " reads";
}

}  // namespace
}  // namespace tovra
