/*
 * Reads the index or one message out of a year archive. The overloads taking a path open the
 * archive and pass it to those taking an open one, which do the work under a size limit for each
 * entry.
 */
#include "message/archive/archive_reader.hpp"

#include "common/utf8.hpp"
#include "message/archive/archive_index_json.hpp"

namespace tovra {

Result<Index> read_archive_index(const ZipArchive& archive, const std::filesystem::path& path) {
  auto entry = archive.read_entry(kIndexEntryName, kMaxArchiveIndexBytes);
  if (!entry) return std::move(entry).take_error();
  // The read has two layers: an error means it failed, an empty optional that the archive has no
  // such entry.
  if (!entry->has_value()) {
    return fail(path.string() + " has no " + kIndexEntryName + " \u2014 is it a Tovra Email archive?");
  }
  const std::string& text = **entry;
  // Checked before parsing, so bad encoding is reported as such and not as a damaged index.
  if (auto utf8 = check_utf8(text); !utf8) return std::move(utf8).take_error();
  auto index = deserialize_index(text);
  if (!index) return fail_again(index, "the archive index is damaged: " + index.error());
  return index;
}

Result<std::string> read_archived_eml(const ZipArchive& archive, const std::string& file) {
  auto entry = archive.read_entry(file, kMaxArchivedMessageBytes);
  if (!entry) return std::move(entry).take_error();
  if (!entry->has_value()) return fail(file + " is not in this archive");
  return std::move(**entry);
}

Result<Index> read_archive_index(const std::filesystem::path& path) {
  auto archive = ZipArchive::open(path);
  if (!archive) return std::move(archive).take_error();
  return read_archive_index(*archive, path);
}

Result<std::string> read_archived_eml(const std::filesystem::path& path, const std::string& file) {
  auto archive = ZipArchive::open(path);
  if (!archive) return std::move(archive).take_error();
  return read_archived_eml(*archive, file);
}

}  // namespace tovra
