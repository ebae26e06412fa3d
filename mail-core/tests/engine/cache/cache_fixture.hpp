#pragma once
// A fresh cache database in a temporary configuration folder.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/cache/schema.hpp"
#include "support/temp_dir.hpp"

namespace tovra::testing {

inline CacheConnection open_or_throw(const std::filesystem::path& config_dir) {
  auto opened = open_cache(config_dir);
  if (!opened) throw std::runtime_error("could not open the test cache: " + opened.error());
  return std::move(opened).value();
}

// The first column of the first row of a query, as an integer.
inline std::int64_t scalar(CacheConnection& db, std::string_view sql) {
  auto s = db.prepare(sql);
  if (!s) throw std::runtime_error(s.error());
  auto row = s->step();
  if (!row || !row.value()) throw std::runtime_error("no row for " + std::string(sql));
  return s->column_int64(0);
}

inline void exec_or_throw(CacheConnection& db, std::string_view sql) {
  if (auto done = db.exec(sql); !done) throw std::runtime_error(done.error());
}

class CacheTest : public ::testing::Test {
 protected:
  std::filesystem::path config_dir() const { return dir_.path() / "config"; }

  TempDir dir_;
  CacheConnection db_ = open_or_throw(config_dir());
};

}  // namespace tovra::testing
