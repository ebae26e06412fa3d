#pragma once
// Compiled time-zone files (TZif, RFC 8536), as the system keeps them under
// /usr/share/zoneinfo: bytes in, the zone's transitions and offsets out.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "calendar/posix_tz.hpp"
#include "common/result.hpp"

namespace tovra {

struct ZoneInfo {
  std::vector<std::int64_t> transitions;       // Unix instants, ascending
  std::vector<std::uint8_t> transition_types;  // the local time type from each transition on
  std::vector<std::int32_t> type_offsets;      // per local time type, seconds east of UTC; never empty
  std::optional<PosixTz> footer;               // the rule after the last transition, when usable
};

// Version 2 and later files are read from their 64-bit data, version 1 files
// from their 32-bit data. Every count is checked against the bytes there are;
// a file that is cut short or inconsistent is refused with one sentence. A
// footer that is empty or no rule is dropped, not refused. Files that count
// leap seconds are refused: their instants are not Unix seconds.
Result<ZoneInfo> parse_tzif(std::string_view bytes);

// The offset east of UTC in force at a Unix instant: type 0 before the first
// transition, the footer's rule from the last one on (or, without a usable
// footer, that transition's type).
std::int64_t zone_offset_at(const ZoneInfo& zone, std::int64_t instant);

}  // namespace tovra
