/*
 * Answers offset questions by zone name, reading each zone's file on first use and keeping the
 * result in a map under a mutex. A name is checked before it becomes a path, then looked up, and
 * the offset is computed after the lock is released.
 */
#include "calendar/zone_directory.hpp"

#include <fcntl.h>

#include "store/regular_file.hpp"

namespace tovra {
namespace {

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
         c == '-' || c == '.';
}

// Refusing empty parts also refuses leading, trailing and doubled slashes. A leading one matters
// most: joining an absolute path to folder_ would replace the folder.
bool is_name_part(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (char c : part) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

// The file's bytes, or nothing when it is missing, no regular file, or
// larger than any zone file.
std::optional<std::string> read_zone_bytes(const std::filesystem::path& path) {
  auto opened = open_regular_file(path, O_RDONLY);
  if (!opened || !opened->has_value()) return std::nullopt;
  auto bytes = read_rest(**opened, kMaxZoneFileBytes);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

// Missing, oversized and malformed files all become nothing, and offset_at keeps that answer, so a
// file added later may go unseen until the process restarts.
std::optional<ZoneInfo> read_zone(const std::filesystem::path& path) {
  const auto bytes = read_zone_bytes(path);
  if (!bytes) return std::nullopt;
  auto zone = parse_tzif(*bytes);
  if (!zone) return std::nullopt;
  return std::move(zone).value();
}

}  // namespace

bool is_zone_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxZoneNameBytes || name == "localtime") return false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = name.find('/', from);
    // For the last part slash is npos, and substr cuts the oversized length at the end of the
    // name.
    if (!is_name_part(name.substr(from, slash - from))) return false;
    if (slash == std::string_view::npos) return true;
    from = slash + 1;
  }
}

ZoneDirectory::ZoneDirectory(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::optional<std::int64_t> ZoneDirectory::offset_at(std::string_view name, std::int64_t instant) {
  if (!is_zone_name(name)) return std::nullopt;
  const ZoneInfo* zone = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto found = zones_.find(name);
    if (found == zones_.end()) {
      auto read = read_zone(folder_ / name);
      // When the map is full, the zone lives only in this local, so the answer is computed here
      // and no pointer leaves the block.
      if (zones_.size() >= kMaxKeptZones) {
        if (!read) return std::nullopt;
        return zone_offset_at(*read, instant);
      }
      found = zones_.emplace(std::string(name), std::move(read)).first;
    }
    if (found->second) zone = &*found->second;
  }
  if (zone == nullptr) return std::nullopt;
  return zone_offset_at(*zone, instant);
}

ZoneDirectory& system_zones() {
  static ZoneDirectory zones;
  return zones;
}

}  // namespace tovra
