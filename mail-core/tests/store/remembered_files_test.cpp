// Reads remembered for one run: a file replaced the way the store replaces
// files is read afresh, one rewritten in place with another size too, and
// with the memory off every read goes to the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/remembered_files.hpp"
#include "store/replace_file.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

std::string read_text(const fs::path& path) {
  auto read = read_remembered_file(path);
  EXPECT_TRUE(read.ok()) << read.error();
  return read.ok() && read->has_value() ? **read : "(none)";
}

TEST(RememberedFiles, ChangesAreSeenAndMissingFilesStayMissing) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "remembering" : "not remembering");
    testing::TempDir dir;
    const fs::path file = dir / "accounts.json";
    remember_file_reads(on);
    EXPECT_EQ(read_text(file), "(none)");
    write_file(file, "first");
    EXPECT_EQ(read_text(file), "first") << "a file made after a miss";
    EXPECT_EQ(read_text(file), "first");
    ASSERT_TRUE(replace_file(file, "second").ok());
    EXPECT_EQ(read_text(file), "second") << "replaced by renaming";
    write_file(file, "third, longer");
    EXPECT_EQ(read_text(file), "third, longer") << "rewritten in place";
    fs::remove(file);
    EXPECT_EQ(read_text(file), "(none)") << "removed";
    remember_file_reads(false);
  }
}

}  // namespace
}  // namespace tovra
