#pragma once
// Time zones by IANA name ("Europe/Berlin"), read from a folder of compiled
// zone files (the system's /usr/share/zoneinfo) once per process and kept:
// a calendar of hundreds of events asks for the same few zones again and
// again, from several threads.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/tzif.hpp"

namespace tovra {

inline constexpr std::string_view kSystemZoneFolder = "/usr/share/zoneinfo";
inline constexpr std::size_t kMaxZoneNameBytes = 255;
// Zone files are a few kilobytes.
inline constexpr std::size_t kMaxZoneFileBytes = 256 * 1024;
// A calendar full of made-up zone names must not grow the process without
// end; the database has some six hundred names. Past this many, names are
// looked up each time.
inline constexpr std::size_t kMaxKeptZones = 4096;

// Whether name can be a zone's name: at most kMaxZoneNameBytes, parts of
// letters, digits and "_+-." joined by single slashes, no part "." or "..".
// "localtime" is refused too: the system's zone folder links it to the
// computer's own zone, and it is no IANA name.
bool is_zone_name(std::string_view name);

class ZoneDirectory {
 public:
  explicit ZoneDirectory(std::filesystem::path folder = std::filesystem::path(kSystemZoneFolder));
  ZoneDirectory(const ZoneDirectory&) = delete;
  ZoneDirectory& operator=(const ZoneDirectory&) = delete;

  // The named zone's offset east of UTC at a Unix instant; nothing when the
  // name is no zone name, or no regular, readable zone file of that name
  // (exactly as written) is in the folder.
  std::optional<std::int64_t> offset_at(std::string_view name, std::int64_t instant);

 private:
  std::filesystem::path folder_;
  std::mutex mutex_;
  // Unknown names are kept too, as nothing. Entries are never removed, so
  // a pointer to one stays valid after the lock is given back.
  std::map<std::string, std::optional<ZoneInfo>, std::less<>> zones_;
};

// The system's zones, shared by the whole process.
ZoneDirectory& system_zones();

}  // namespace tovra
