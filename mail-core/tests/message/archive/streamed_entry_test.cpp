/*
 * Tests entries whose bytes are produced only while libzip writes the archive. StreamedZip
 * registers a loader for each entry, and nothing is loaded until close() makes libzip read the
 * sources one after another. The tests then check the order of loads, that no entry keeps its
 * bytes, the digests, and what remains when a loader fails.
 */
#include "message/archive/streamed_entry.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Large enough that deflate takes each entry in many reads.
std::string entry_text(int number) {
  // The text depends on the number alone, so a test can build the expected bytes again instead of
  // keeping them.
  std::string text;
  std::uint32_t seed = static_cast<std::uint32_t>(number) * 2654435761u;
  while (text.size() < 200'000) {
    seed = seed * 1664525u + 1013904223u;
    // With just 26 letters in use, deflate can shrink the text. For number 0 the first seed is
    // 1013904223, whose top byte 60 gives 8, the letter i.
    text += static_cast<char>('a' + (seed >> 24) % 26);
  }
  return text;
}

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Builds an archive of streamed entries straight on libzip, with loaders that
// look at every other entry when they are called.
struct StreamedZip {
  explicit StreamedZip(const fs::path& path) {
    int code = 0;
    archive.reset(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  }
  void add(const std::string& name, EntryLoader load) {
    // A deque does not move its elements when it grows at the end, so sources made for earlier
    // entries stay valid.
    StreamedEntry& entry = entries.emplace_back(std::move(load), deflater);
    zip_source_t* source = entry.make_source(archive.get());
    ASSERT_NE(source, nullptr);
    zip_int64_t added = zip_file_add(archive.get(), name.c_str(), source, 0);
    ASSERT_GE(added, 0) << zip_strerror(archive.get());
    // The final 0 asks for the default compression level.
    ASSERT_EQ(zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE, 0), 0);
  }
  int close() {
    int result = zip_close(archive.get());
    // On success zip_close has freed the handle, so the pointer gives it up. After a failure the
    // handle is still open and the deleter discards it.
    if (result == 0) archive.release();
    return result;
  }

  // Shared by the entries and declared first, so it is destroyed after them.
  EntryDeflater deflater;
  std::deque<StreamedEntry> entries;  // outlives the archive, which reads them
  std::unique_ptr<zip_t, ZipDiscard> archive;
};

TEST(StreamedEntry, EachEntryIsLoadedOnceAndLetGoBeforeTheNextIsLoaded) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  StreamedZip zip(path);
  ASSERT_TRUE(zip.archive);
  std::vector<int> loads;
  std::vector<std::string> held_at_load;  // which other entries held bytes when one was loaded
  for (int i = 0; i < 4; ++i) {
    // The loader runs inside close(), after this loop has ended, so i must be captured by value.
    zip.add("entry-" + std::to_string(i), [&, i]() -> Result<std::string> {
      loads.push_back(i);
      for (std::size_t j = 0; j < zip.entries.size(); ++j) {
        if (zip.entries[j].holds_bytes()) held_at_load.push_back(std::to_string(j) + " at " + std::to_string(i));
      }
      return entry_text(i);
    });
  }
  ASSERT_EQ(zip.close(), 0);
  EXPECT_EQ(loads, (std::vector<int>{0, 1, 2, 3}));
  // The message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(held_at_load.empty()) << held_at_load.front();

  // Each entry is stored deflated under its digest and inflates to its bytes
  // (libzip checks the CRC-32 as it reads to the end).
  int code = 0;
  std::unique_ptr<zip_t, ZipDiscard> back(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  ASSERT_TRUE(back) << code;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const StreamedEntry& entry = zip.entries[static_cast<std::size_t>(i)];
    EXPECT_FALSE(entry.holds_bytes());
    EXPECT_TRUE(entry.written());
    const std::string text = entry_text(i);
    ASSERT_TRUE(entry.digest().has_value());
    EXPECT_EQ(*entry.digest(), digest_of(text));
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(back.get(), static_cast<zip_uint64_t>(i), 0, &stat), 0);
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
    EXPECT_EQ(stat.crc, entry.digest()->crc);
    EXPECT_EQ(stat.size, text.size());
    EXPECT_LT(stat.comp_size, text.size());
    zip_file_t* file = zip_fopen_index(back.get(), static_cast<zip_uint64_t>(i), 0);
    ASSERT_NE(file, nullptr);
    // One spare byte lets the read reach the end of the entry and would reveal an entry that is
    // too long.
    std::string inflated(text.size() + 1, '\0');
    EXPECT_EQ(zip_fread(file, inflated.data(), inflated.size()), static_cast<zip_int64_t>(text.size()))
        << zip_file_strerror(file);
    inflated.resize(text.size());
    EXPECT_EQ(inflated, text);
    zip_fclose(file);
  }
}

TEST(StreamedEntry, ALoadThatFailsStopsTheArchiveAndKeepsItsSentence) {
  TempDir dir;
  StreamedZip zip(dir / "a.zip");
  ASSERT_TRUE(zip.archive);
  std::vector<int> loads;
  for (int i = 0; i < 3; ++i) {
    zip.add("entry-" + std::to_string(i), [&, i]() -> Result<std::string> {
      loads.push_back(i);
      if (i == 1) return fail("the message is gone");
      return entry_text(i);
    });
  }
  EXPECT_NE(zip.close(), 0);
  // The failed load of entry 1 ends the writing, so the loader of entry 2 is not called.
  EXPECT_EQ(loads, (std::vector<int>{0, 1}));
  EXPECT_EQ(zip.entries[0].load_error(), "");
  EXPECT_EQ(zip.entries[1].load_error(), "the message is gone");
  EXPECT_FALSE(zip.entries[1].written());
  EXPECT_FALSE(zip.entries[2].digest().has_value()) << "never loaded";
}

TEST(StreamedEntry, DigestsSumUpPiecesAsOneWhole) {
  const std::string text = entry_text(9);
  DigestBuilder pieces;
  // The 200000 bytes go in as 25 pieces of 7777 and a last one of 5575, which substr cuts short by
  // itself.
  for (std::size_t at = 0; at < text.size(); at += 7777) pieces.add(std::string_view(text).substr(at, 7777));
  EXPECT_EQ(pieces.finish(), digest_of(text));
  EXPECT_EQ(digest_of("123456789").crc, 0xCBF43926u);  // the CRC-32 check value
  EXPECT_EQ(digest_of("").size, 0u);
  EXPECT_EQ(digest_of("").crc, 0u);
  // Both texts have three bytes, so the digests must differ by more than size.
  EXPECT_NE(digest_of("abc"), digest_of("abd"));
}

}  // namespace
}  // namespace tovra
