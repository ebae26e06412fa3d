/*
 * Reads the record layout of a zip straight from its bytes, and builds and alters zip files for
 * tests. Reading starts at the back: the end record gives the entry count and the start of the
 * central directory, and each central record leads to its local header, so a test can compare the
 * two copies of a field. Numbers go through bounds-checked little-endian helpers. Writing goes
 * through libzip, and patching overwrites bytes in place.
 */
#include "zip_layout.hpp"

#include <zip.h>

#include <fstream>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace tovra::testing {
namespace {

// The low byte comes first. Going through unsigned char keeps a byte of 0x80 or more from being
// sign-extended into the upper bits.
std::uint32_t u16(const std::string& b, std::size_t at) {
  if (at + 2 > b.size()) throw std::runtime_error("zip record runs past the end");
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | (u16(b, at + 2) << 16); }

}  // namespace

std::vector<ZipRecord> read_zip_records(const std::filesystem::path& path) {
  const std::string b = read_file(path);
  // The end record is the last one in a zip, so the search runs from the back.
  std::size_t end = b.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) throw std::runtime_error("no end of central directory");
  std::uint32_t entries = u16(b, end + 10);
  std::size_t at = u32(b, end + 16);
  std::vector<ZipRecord> records;
  for (std::uint32_t i = 0; i < entries; ++i) {
    if (u32(b, at) != 0x02014b50) throw std::runtime_error("bad central directory signature");
    ZipRecord r;
    r.central_offset = at;
    r.made_by = static_cast<std::uint16_t>(u16(b, at + 4));
    r.flags = static_cast<std::uint16_t>(u16(b, at + 8));
    r.method = static_cast<std::uint16_t>(u16(b, at + 10));
    r.dos_time = static_cast<std::uint16_t>(u16(b, at + 12));
    r.dos_date = static_cast<std::uint16_t>(u16(b, at + 14));
    r.crc = u32(b, at + 16);
    r.compressed_size = u32(b, at + 20);
    r.size = u32(b, at + 24);
    std::uint32_t name_length = u16(b, at + 28), extra_length = u16(b, at + 30), comment_length = u16(b, at + 32);
    r.external_attributes = u32(b, at + 38);
    r.local_offset = u32(b, at + 42);
    r.name = b.substr(at + 46, name_length);
    // 46 fixed bytes, then name, extra field and comment; leaving one out would put the next
    // signature check in the wrong place.
    at += 46 + name_length + extra_length + comment_length;

    std::size_t local = r.local_offset;
    if (u32(b, local) != 0x04034b50) throw std::runtime_error("bad local header signature");
    r.local_flags = static_cast<std::uint16_t>(u16(b, local + 6));
    r.local_method = static_cast<std::uint16_t>(u16(b, local + 8));
    r.local_time = static_cast<std::uint16_t>(u16(b, local + 10));
    r.local_date = static_cast<std::uint16_t>(u16(b, local + 12));
    std::uint32_t local_name_length = u16(b, local + 26), local_extra_length = u16(b, local + 28);
    r.local_name = b.substr(local + 30, local_name_length);
    // Uses the local header's own lengths, because its extra field may differ in size from the
    // central one.
    r.data_offset = local + 30 + local_name_length + local_extra_length;
    records.push_back(std::move(r));
  }
  return records;
}

void write_plain_zip(const std::filesystem::path& path,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) throw std::runtime_error("zip_open failed");
  for (const auto& [name, content] : entries) {
    // The final 0 leaves the buffer with the caller. libzip reads it in zip_close, so the contents
    // must live until then, as entries does.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      throw std::runtime_error("zip_file_add failed");
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

void patch_file(const std::filesystem::path& path, std::uint64_t offset, std::string_view bytes) {
  // Opening for both reading and writing keeps the existing contents; ios::out alone would
  // truncate the file.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("could not patch " + path.string());
}

}  // namespace tovra::testing
