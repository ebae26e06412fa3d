// Files at paths someone chose: opened without ever waiting on a pipe or
// device, kept only when they are regular files; and written only where no
// file of the program's own is, however the path reaches it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "own_files_fixture.hpp"
#include "store/chosen_destination.hpp"
#include "store/new_file.hpp"
#include "store/regular_file.hpp"
#include "support/temp_dir.hpp"
#include "support/watchdog.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::finishes_within;
using testing::read_file;
using testing::write_file;

constexpr std::chrono::seconds kPromptly{10};

TEST(RegularFile, OnlyARegularFileIsOpenedAndNothingWaits) {
  testing::TempDir dir;
  const fs::path pipe = dir / "pipe";
  testing::make_fifo(pipe);
  fs::create_directory(dir / "folder");
  write_file(dir / "plain.txt", "plain bytes");
  struct Case {
    const char* name;
    fs::path path;
    int flags;
    std::string reason;  // empty: opened
  } cases[] = {
      {"a pipe to read", pipe, O_RDONLY, "it is not a regular file"},
      {"a pipe to write", pipe, O_WRONLY, "it is not a regular file"},
      {"a pipe to append to, made if missing", pipe, O_WRONLY | O_APPEND | O_CREAT, "it is not a regular file"},
      {"an endless device", "/dev/zero", O_RDONLY, "it is not a regular file"},
      {"an empty device", "/dev/null", O_RDONLY, "it is not a regular file"},
      {"a device to write", "/dev/null", O_WRONLY, "it is not a regular file"},
      {"a folder", dir / "folder", O_RDONLY, "it is a folder"},
      {"a folder to write", dir / "folder", O_WRONLY, "it is a folder"},
      {"a missing folder above", dir / "none" / "x", O_WRONLY | O_CREAT, "No such file or directory"},
      {"a regular file", dir / "plain.txt", O_RDONLY, ""},
  };
  for (const Case& c : cases) {
    bool finished = finishes_within(
        kPromptly,
        [&] {
          auto opened = open_regular_file(c.path, c.flags);
          if (c.reason.empty()) {
            ASSERT_TRUE(opened && opened->has_value()) << c.name;
            // Blocking again from here on, as a regular file always reads.
            EXPECT_EQ(::fcntl((*opened)->fd(), F_GETFL) & O_NONBLOCK, 0) << c.name;
            EXPECT_EQ(read_rest(**opened).value(), "plain bytes") << c.name;
          } else {
            ASSERT_FALSE(opened) << c.name;
            EXPECT_EQ(opened.error(), c.reason) << c.name;
          }
        },
        {pipe});
    EXPECT_TRUE(finished) << c.name << " waited";
  }
  auto missing = open_regular_file(dir / "missing", O_RDONLY);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  EXPECT_EQ(open_existing_regular_file(dir / "missing", O_RDONLY).error(), "No such file or directory");

  // Whole reads say which file and what was wrong; the system is never left
  // to say "Success".
  EXPECT_EQ(read_regular_file(dir / "missing").value(), std::nullopt);
  EXPECT_EQ(read_regular_file(dir / "plain.txt").value(), "plain bytes");
  EXPECT_EQ(read_regular_file("/dev/zero").error(), "could not read /dev/zero: it is not a regular file");
  EXPECT_EQ(read_existing_regular_file(dir / "missing").error(),
            "could not read " + (dir / "missing").string() + ": No such file or directory");
}

TEST(RegularFile, ARelativePathIsRefusedWithWhatItWasFor) {
  EXPECT_TRUE(require_full_path("/home/ann/a.zip", "the archive"));
  EXPECT_EQ(require_full_path("a.zip", "the archive").error(), "choose a full path for the archive, not \"a.zip\"");
  EXPECT_EQ(require_full_path("", "the log").error(), "choose a full path for the log, not \"\"");
}

class OwnFilesTest : public ::testing::Test {
 protected:
  testing::IsolatedHome home_;
  const fs::path elsewhere_ = home_.root() / "mine";
  testing::OwnFilesFixture own_{home_.config_dir(), elsewhere_};
};

// Every own file, however the path reaches it, for the writer that opens the
// folder and for the one that only looks; nothing changes and no sibling is
// left behind.
TEST_F(OwnFilesTest, NoOwnFileIsEverAChosenDestination) {
  const auto before = own_.snapshot();
  for (const testing::OwnFile& file : own_.hostile(elsewhere_)) {
    const std::string refusal = "could not write " + file.path.string() + ": " + file.reason;
    EXPECT_EQ(write_chosen_file(home_.config_dir(), file.path, "exported bytes").error(), refusal) << file.label;
    EXPECT_EQ(check_destination(home_.config_dir(), file.path).error(), refusal) << file.label;
  }
  EXPECT_EQ(own_.snapshot(), before);

  // A file a command is about to write as what it is passes for that command.
  const fs::path book = elsewhere_ / "books" / "people.json";
  EXPECT_TRUE(check_destination(home_.config_dir(), book, OwnFilesExcept{.address_book = true}));
  EXPECT_EQ(check_destination(home_.config_dir(), book, OwnFilesExcept{.log = true}).error(),
            "could not write " + book.string() + ": it is Tovra Email's address book");
}

TEST_F(OwnFilesTest, OnlyARegularFileOrNothingIsReplaced) {
  const fs::path pipe = elsewhere_ / "pipe";
  testing::make_fifo(pipe);
  fs::create_directories(elsewhere_ / "folder");
  const fs::path outside = elsewhere_ / "outside.txt";
  fs::create_symlink(outside, elsewhere_ / "dangling");
  write_file(elsewhere_ / "old.eml", "old");
  const auto refusal = [](const fs::path& path, const std::string& reason) {
    return "could not write " + path.string() + ": " + reason;
  };
  struct Case {
    const char* name;
    fs::path path;
    std::string error;  // empty: written
  } cases[] = {
      {"a pipe", pipe, refusal(pipe, "it is not a regular file")},
      {"a device", "/dev/null", refusal("/dev/null", "it is not a regular file")},
      {"a folder", elsewhere_ / "folder", refusal(elsewhere_ / "folder", "it is a folder")},
      {"a folder's name", elsewhere_ / "folder/", refusal(elsewhere_ / "folder/", "it is a folder")},
      {"below a missing folder", elsewhere_ / "none" / "x", refusal(elsewhere_ / "none" / "x", "No such file or directory")},
      {"a file there", elsewhere_ / "old.eml", ""},
      {"a link to nothing: the link is replaced", elsewhere_ / "dangling", ""},
  };
  for (const Case& c : cases) {
    bool finished = finishes_within(
        kPromptly,
        [&] {
          Status written = write_chosen_file(home_.config_dir(), c.path, "new bytes");
          if (c.error.empty()) {
            ASSERT_TRUE(written) << c.name << ": " << written.error();
            EXPECT_EQ(read_file(c.path), "new bytes") << c.name;
          } else {
            EXPECT_EQ(written.error(), c.error) << c.name;
          }
        },
        {pipe});
    EXPECT_TRUE(finished) << c.name << " waited";
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::is_symlink(elsewhere_ / "dangling"));
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_empty(elsewhere_ / "folder"));
}

// A folder the user chose gets a new file under a name the sender chose: a
// name that would become one of the program's files is refused; one that is
// taken already is passed over like any taken name.
TEST_F(OwnFilesTest, ANewFileNeverBecomesAnOwnFile) {
  const auto before = own_.snapshot();
  const fs::path config = home_.config_dir();
  const fs::path journal = config / "mail-cache.db-journal";
  EXPECT_EQ(write_new_file(config, config, "mail-cache.db-journal", "x").error(),
            "could not write " + journal.string() + ": it is part of Tovra Email's mail cache");
  const fs::path queued = outbox_folder(config) / "out_new.json";
  EXPECT_EQ(write_new_file(config, outbox_folder(config), "out_new.json", "x").error(),
            "could not write " + queued.string() + ": it is in Tovra Email's outbox");
  EXPECT_EQ(own_.snapshot(), before);

  EXPECT_EQ(write_new_file(config, config, "accounts.json", "x").value(), config / "accounts (2).json");
  EXPECT_EQ(write_new_file(config, "/dev/null", "a.txt", "x").error(), "could not write into /dev/null: it is not a folder");
  fs::remove(config / "accounts (2).json");
  EXPECT_EQ(own_.snapshot(), before);
}

}  // namespace
}  // namespace tovra
