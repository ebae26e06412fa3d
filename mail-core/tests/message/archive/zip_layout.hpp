#pragma once
// A byte-level reading of a zip file's records, for checking what the writer
// put on disk without going through the library that wrote it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::testing {

struct ZipRecord {
  // central directory
  std::uint16_t made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t external_attributes = 0;
  std::uint64_t local_offset = 0;
  std::uint64_t central_offset = 0;  // where this central directory record starts
  std::string name;
  // local header
  std::uint16_t local_flags = 0;
  std::uint16_t local_method = 0;
  std::uint16_t local_time = 0;
  std::uint16_t local_date = 0;
  std::string local_name;
  std::uint64_t data_offset = 0;  // where the entry's stored bytes start
};

// Parses the end record, the central directory and each local header; throws
// std::runtime_error when the file is not laid out as a plain zip.
std::vector<ZipRecord> read_zip_records(const std::filesystem::path& path);

// Writes a zip with the given entries (deflated, in order) through libzip,
// standing in for archives made by other tools or damaged by hand.
void write_plain_zip(const std::filesystem::path& path,
                     const std::vector<std::pair<std::string, std::string>>& entries);

// Overwrites bytes of a file at an offset.
void patch_file(const std::filesystem::path& path, std::uint64_t offset, std::string_view bytes);

}  // namespace tovra::testing
