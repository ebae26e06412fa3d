#include "engine/state/app_state.hpp"

#include <gtest/gtest.h>

#include "engine/cache/envelopes.hpp"
#include "engine/state/blocking_pool.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

TEST(AppState, OpensTheCacheInTheConfigFolder) {
  testing::TempDir dir;
  auto state = open_app_state(dir / "new" / "config", nullptr);
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ((*state)->config_dir, dir / "new" / "config");
  EXPECT_TRUE(std::filesystem::exists(dir / "new" / "config" / "mail-cache.db"));

  auto cache = (*state)->cache.lock();
  ASSERT_TRUE(cache.ok());
  EXPECT_TRUE(cached_envelopes(**cache, "a", "INBOX", 10).ok());

  auto lists = (*state)->folder_lists.lock();
  ASSERT_TRUE(lists.ok());
  EXPECT_TRUE((*lists)->empty());
}

TEST(AppState, WithoutASessionPoolThePoolIsUnavailable) {
  testing::TempDir dir;
  auto state = open_app_state(dir.path(), nullptr);
  ASSERT_TRUE(state.ok());
  auto pool = (*state)->pool.lock();
  ASSERT_FALSE(pool.ok());
  EXPECT_EQ(pool.error(), "connection pool is unavailable");
}

TEST(AppState, CacheThatCannotBePreparedStopsTheStart) {
  testing::TempDir dir;
  testing::write_file(dir / "mail-cache.db", "this is not a database, it is a text file that is long enough");
  auto state = open_app_state(dir.path(), nullptr);
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error(), "could not prepare the local cache: file is not a database");
}

TEST(AppState, TaskFailingWhileHoldingTheCacheMakesItUnavailable) {
  testing::TempDir dir;
  auto opened = open_app_state(dir.path(), nullptr);
  ASSERT_TRUE(opened.ok());
  std::shared_ptr<AppState> state = *opened;

  BlockingPool pool;
  auto result = pool.run<int>([state]() -> Result<int> {
    auto cache = state->cache.lock();
    if (!cache) return std::move(cache).take_error();
    throw std::runtime_error("out of memory mid-statement");
  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "the mail task did not finish: the task failed: out of memory mid-statement");

  auto cache = state->cache.lock();
  ASSERT_FALSE(cache.ok());
  EXPECT_EQ(cache.error(), "cache unavailable");
  EXPECT_TRUE(state->folder_lists.lock().ok()) << "each field has its own lock";
}

}  // namespace
}  // namespace tovra
