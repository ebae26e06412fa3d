// links: message-archive
// A year archive the user picked, as arbitrary bytes: the zip reader and the
// archive index on top of it must never crash or allocate what a size in the
// archive claims, and reading an entry whole or in pieces gives the same
// bytes or the same error.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "message/archive/archive_reader.hpp"
#include "message/archive/zip_reader.hpp"

namespace {

// libzip reads from a file, so each run writes the bytes to this process's own.
const std::filesystem::path& scratch_file() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tovra-zip-fuzz-" + std::to_string(::getpid()) + ".zip");
  return path;
}

void same_whole_and_in_pieces(const tovra::ZipArchive& archive, const std::string& name) {
  auto whole = archive.read_entry(name, tovra::kMaxArchiveIndexBytes);
  std::string joined;
  auto pieces = archive.read_entry_in_pieces(name, [&](std::string_view piece) { joined += piece; },
                                             tovra::kMaxArchiveIndexBytes);
  if (whole.ok() != pieces.ok()) __builtin_trap();
  if (!whole.ok()) return;
  if (whole.value().has_value() != pieces.value()) __builtin_trap();
  if (whole.value() && *whole.value() != joined) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& path = scratch_file();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  auto archive = tovra::ZipArchive::open(path);
  if (!archive) return 0;
  same_whole_and_in_pieces(*archive, "index.json");
  auto index = tovra::read_archive_index(*archive, path);
  if (!index) return 0;
  for (const auto& entry : index->messages) {
    same_whole_and_in_pieces(*archive, entry.file);
    (void)tovra::read_archived_eml(*archive, entry.file);
  }
  return 0;
}
