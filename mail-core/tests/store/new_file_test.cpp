// Files saved into a folder the user chose: the numbered alternatives of a
// name, exclusive creation, and nothing written outside the folder.

#include "store/new_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Checks how a name taken in the user's folder turns into a numbered one, and what write_new_file
// leaves on disk. The first test calls numbered_file_name with no file system; the others write
// into temporary folders and compare the returned path, the bytes or the error text. Files that
// must survive are read back afterwards.
TEST(NewFile, NumberedNamesPutTheNumberBeforeTheLastExtension) {
  struct Case {
    const char* name;
    unsigned n;
    const char* expected;
  };
  for (const Case& c : {Case{"report.pdf", 3, "report (3).pdf"}, Case{"archive.tar.gz", 2, "archive.tar (2).gz"},
                        Case{"README", 2, "README (2)"}, Case{".bashrc", 2, ".bashrc (2)"},
                        Case{".config.json", 4, ".config (4).json"}, Case{"notes.", 2, "notes (2)."}}) {
    EXPECT_EQ(numbered_file_name(c.name, c.n), c.expected) << c.name;
  }
}

TEST(NewFile, TakesTheFirstFreeNameAndNeverReplacesOrFollowsWhatIsThere) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "made" / "here";
  EXPECT_EQ(write_new_file(dir / "config", folder, "a.txt", "one").value(), folder / "a.txt");
  // A folder and a link (to a file outside) already hold the next names.
  fs::create_directory(folder / "a (2).txt");
  // This file and the missing target below show whether a write went through a link: its text
  // would change, or "missing" would appear.
  std::ofstream(dir.path() / "outside") << "keep";
  fs::create_symlink(dir.path() / "outside", folder / "a (3).txt");
  fs::create_symlink(dir.path() / "missing", folder / "a (4).txt");
  // Number 4 is a dangling link, which fs::exists reports as absent although the name is taken, so
  // the first free number is 5.
  EXPECT_EQ(write_new_file(dir / "config", folder, "a.txt", "two").value(), folder / "a (5).txt");
  EXPECT_EQ(read_file(folder / "a.txt"), "one");
  EXPECT_EQ(read_file(folder / "a (5).txt"), "two");
  EXPECT_EQ(read_file(dir.path() / "outside"), "keep");
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(NewFile, RefusesWhatIsNotOnePlainFileName) {
  testing::TempDir dir;
  for (const char* name : {"", ".", "..", "../x", "a/b"}) {
    EXPECT_EQ(write_new_file(dir / "config", dir.path(), name, "x").error(), "\"" + std::string(name) + "\" is not a file name") << name;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
  std::ofstream(dir.path() / "file") << "x";
  // The parent is a regular file, so the folder cannot be made and the system's own error text
  // comes back.
  EXPECT_EQ(write_new_file(dir / "config", dir.path() / "file" / "below", "a", "x").error(), "Not a directory");
}

}  // namespace
}  // namespace tovra
