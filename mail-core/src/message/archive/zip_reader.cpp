#include "message/archive/zip_reader.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>

#include "store/regular_file.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Limits are whole mebibytes, or no limit at all.
std::string limit_text(std::size_t bytes) {
  return std::to_string(bytes >> 20) + " MB";
}

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

void ZipArchive::Closer::operator()(struct zip* archive) const { zip_discard(archive); }

Result<ZipArchive> ZipArchive::open(const fs::path& path) {
  auto file = open_existing_regular_file(path, O_RDONLY);
  if (!file) return fail_again(file, "could not open " + path.string() + ": " + file.error());
  // libzip opens an empty file as an empty archive; it is no archive at all.
  if (file->info().st_size == 0) return fail(path.string() + " is not a readable archive: the file is empty");
  const int fd = file->release();
  int code = 0;
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (!archive) {
    ::close(fd);  // zip_fdopen leaves the descriptor to us when it fails
    return fail(path.string() + " is not a readable archive: " + zip_error_text(code));
  }
  return ZipArchive(archive);
}

Result<bool> ZipArchive::read_entry_in_pieces(const std::string& name,
                                              const std::function<void(std::string_view)>& piece,
                                              std::size_t limit) const {
  // libzip looks names up as C strings: one holding NUL would find the entry
  // named by its first part.
  if (name.find('\0') != std::string::npos) return false;
  zip_t* archive = archive_.get();
  zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  if (index < 0) return false;
  auto at = static_cast<zip_uint64_t>(index);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, at, 0, &stat) != 0) return false;
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, at, 0));
  if (!file) return false;

  auto failed = [&](const std::string& problem) {
    return fail("could not read " + name + " from the archive: " + problem);
  };
  const bool sized = (stat.valid & ZIP_STAT_SIZE) != 0;
  const std::string too_large = "it holds more than " + limit_text(limit);
  if (sized && stat.size > limit) return failed(too_large);
  char buffer[64 * 1024];
  zip_uint64_t total = 0;
  // Read to the end: the checksum is compared only once the entry's data ends.
  for (;;) {
    // Never more than one byte past the recorded size: data that goes on
    // beyond it is refused at that byte, not after another buffer of it.
    zip_uint64_t want = sizeof buffer;
    if (sized) want = std::min<zip_uint64_t>(want, stat.size - std::min(total, stat.size) + 1);
    zip_int64_t n = zip_fread(file.get(), buffer, want);
    if (n < 0) return failed(zip_file_strerror(file.get()));
    if (n == 0) break;
    total += static_cast<zip_uint64_t>(n);
    // Data that inflates beyond its recorded size is damaged (or a bomb).
    if (sized && total > stat.size) return failed(zip_error_text(ZIP_ER_INCONS));
    if (total > limit) return failed(too_large);
    piece(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  return true;
}

Result<std::optional<std::string>> ZipArchive::read_entry(const std::string& name, std::size_t limit) const {
  std::string content;
  zip_stat_t stat;
  zip_stat_init(&stat);
  // Reserved up to a bound: the recorded size is only a claim until the data is read.
  if (zip_stat(archive_.get(), name.c_str(), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) {
    content.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>({stat.size, limit, 64u << 20})));
  }
  auto found = read_entry_in_pieces(name, [&](std::string_view piece) { content.append(piece); }, limit);
  if (!found) return std::move(found).take_error();
  if (!*found) return std::optional<std::string>();
  return std::optional<std::string>(std::move(content));
}

}  // namespace tovra
