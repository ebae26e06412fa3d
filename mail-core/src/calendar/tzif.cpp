/*
 * Decodes a compiled zone file into a ZoneInfo and finds the offset in force at an instant. One
 * Bytes cursor passes through the header, data and footer readers, each starting where the
 * previous one stopped, so they must run in file order. A version 1 file ends with its 32-bit
 * data, while a later one has that block skipped by its computed size before the second header,
 * the 64-bit data and the footer are read. The lookup indexes the vectors without checks of its
 * own and relies on what the readers refused.
 */
#include "calendar/tzif.hpp"

#include <algorithm>
#include <limits>

namespace tovra {
namespace {

// Big-endian fields read off the front of the bytes; the caller checks the
// length first.
class Bytes {
 public:
  // Holds a view and no copy, so the file's bytes must outlive the reader.
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

  // Compares with what is left instead of adding count to at_, since that sum could wrap for a
  // huge count.
  bool has(std::uint64_t count) const { return count <= bytes_.size() - at_; }
  bool skip(std::uint64_t count) {
    if (!has(count)) return false;
    at_ += static_cast<std::size_t>(count);
    return true;
  }
  std::string_view take(std::size_t count) {
    const std::string_view taken = bytes_.substr(at_, count);
    at_ += count;
    return taken;
  }
  std::uint8_t byte() { return static_cast<std::uint8_t>(bytes_[at_++]); }
  std::uint32_t u32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
    return value;
  }
  // The high half is read in its own statement because the operands of | have no fixed order of
  // evaluation.
  std::uint64_t u64() {
    const std::uint64_t high = u32();
    return (high << 32) | u32();
  }
  std::string_view rest() const { return bytes_.substr(at_); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

struct Header {
  // Zero for version 1, otherwise the ASCII digit, so version 2 is the character '2'.
  char version = 0;
  std::uint32_t isut_count = 0, isstd_count = 0, leap_count = 0, time_count = 0, type_count = 0, char_count = 0;
};

// 4 bytes of magic, 1 of version, 15 reserved and six 4-byte counts: 4 + 1 + 15 + 24 = 44.
constexpr std::size_t kHeaderBytes = 44;

Result<Header> read_header(Bytes& in) {
  if (!in.has(kHeaderBytes)) return fail("the file is too short for a zone file header");
  if (in.take(4) != "TZif") return fail("the file is no compiled zone file");
  Header header;
  header.version = static_cast<char>(in.byte());
  if (header.version != 0 && header.version < '2') return fail("the zone file's version is unknown");
  in.skip(15);
  header.isut_count = in.u32();
  header.isstd_count = in.u32();
  header.leap_count = in.u32();
  header.time_count = in.u32();
  header.type_count = in.u32();
  header.char_count = in.u32();
  // At least one type is required because zone_offset_at falls back on type_offsets.front().
  if (header.type_count == 0 || header.char_count == 0) return fail("the zone file has no local time types");
  if ((header.isut_count != 0 && header.isut_count != header.type_count) ||
      (header.isstd_count != 0 && header.isstd_count != header.type_count)) {
    return fail("the zone file's counts do not agree");
  }
  return header;
}

// The data block after a header, in bytes; times take time_bytes each.
std::uint64_t data_bytes(const Header& h, std::uint64_t time_bytes) {
  // The counts are widened to 64 bits before multiplying, so hostile 32-bit values cannot wrap to
  // a small size. With 8-byte times, 2 transitions, 2 types and 8 name characters take 2 * 9 + 2 *
  // 6 + 8 = 38 bytes.
  return std::uint64_t{h.time_count} * (time_bytes + 1) + std::uint64_t{h.type_count} * 6 + h.char_count +
         std::uint64_t{h.leap_count} * (time_bytes + 4) + h.isstd_count + h.isut_count;
}

// The whole block is measured first, which lets the loops below read unchecked and keeps the
// reserve calls in proportion to the bytes present.
Result<ZoneInfo> read_data(Bytes& in, const Header& h, int time_bytes) {
  if (!in.has(data_bytes(h, static_cast<std::uint64_t>(time_bytes)))) return fail("the zone file is cut short");
  if (h.leap_count != 0) return fail("the zone file counts leap seconds");
  ZoneInfo zone;
  zone.transitions.reserve(h.time_count);
  for (std::uint32_t i = 0; i < h.time_count; ++i) {
    // The 32-bit value passes through int32_t to keep its sign: 0xFFFFFFFF is -1, one second
    // before 1970, and not 4294967295.
    const std::int64_t at = time_bytes == 8 ? static_cast<std::int64_t>(in.u64())
                                            : static_cast<std::int64_t>(static_cast<std::int32_t>(in.u32()));
    // Equal instants are refused as well; the binary search in zone_offset_at needs this order.
    if (!zone.transitions.empty() && at <= zone.transitions.back()) {
      return fail("the zone file's transitions are out of order");
    }
    zone.transitions.push_back(at);
  }
  zone.transition_types.reserve(h.time_count);
  for (std::uint32_t i = 0; i < h.time_count; ++i) {
    const std::uint8_t type = in.byte();
    // Checked here so that the lookup can use the type as an index directly.
    if (type >= h.type_count) return fail("a transition names a local time type the zone file does not have");
    zone.transition_types.push_back(type);
  }
  zone.type_offsets.reserve(h.type_count);
  for (std::uint32_t i = 0; i < h.type_count; ++i) {
    const auto offset = static_cast<std::int32_t>(in.u32());
    const std::uint8_t is_dst = in.byte(), name_index = in.byte();
    if (offset == std::numeric_limits<std::int32_t>::min() || is_dst > 1 || name_index >= h.char_count) {
      return fail("a local time type of the zone file is malformed");
    }
    zone.type_offsets.push_back(offset);
  }
  // Designations are not needed, leap seconds there are none, and how the
  // transitions were written (standard or wall, UT or local) only matters to
  // POSIX TZ defaults.
  in.skip(std::uint64_t{h.char_count} + h.isstd_count + h.isut_count);
  // The cursor now stands just past the block, where read_footer expects its opening newline.
  return zone;
}

// "\n<TZ string>\n" after the 64-bit data.
Result<std::optional<PosixTz>> read_footer(Bytes& in) {
  // The search starts at 1 so the opening newline is not taken for the closing one. "\n\n" gives
  // end 1 and an empty text, which means no rule.
  const std::string_view rest = in.rest();
  const std::size_t end = rest.find('\n', 1);
  if (rest.empty() || rest.front() != '\n' || end == std::string_view::npos) {
    return fail("the zone file's footer is cut short");
  }
  const std::string_view text = rest.substr(1, end - 1);
  if (text.empty()) return std::optional<PosixTz>();
  return parse_posix_tz(text);
}

}  // namespace

Result<ZoneInfo> parse_tzif(std::string_view bytes) {
  Bytes in(bytes);
  auto first = read_header(in);
  if (!first) return std::move(first).take_error();
  // Version 1 has no footer, so zone.footer stays empty and the last transition's type holds from
  // then on.
  if (first->version == 0) return read_data(in, *first, 4);

  // The first block is sized by its own counts with 4-byte times; the second header brings
  // separate counts for the 64-bit data.
  if (!in.skip(data_bytes(*first, 4))) return fail("the zone file is cut short");
  auto second = read_header(in);
  if (!second) return std::move(second).take_error();
  auto zone = read_data(in, *second, 8);
  if (!zone) return zone;
  auto footer = read_footer(in);
  if (!footer) return std::move(footer).take_error();
  zone->footer = std::move(footer).value();
  return zone;
}

std::int64_t zone_offset_at(const ZoneInfo& zone, std::int64_t instant) {
  const auto& at = zone.transitions;
  // An instant equal to the last transition already belongs to the footer's rule.
  if (at.empty() || instant >= at.back()) {
    if (zone.footer) return posix_tz_offset_at(*zone.footer, instant);
    return at.empty() ? zone.type_offsets.front() : zone.type_offsets[zone.transition_types.back()];
  }
  if (instant < at.front()) return zone.type_offsets.front();
  // Finds the first transition later than the instant; the one before it is in force. With
  // transitions 100, 200, 300 and instant 200, after is index 2, so the type at index 1 applies.
  // The tests above rule out both ends, so the subtraction cannot go below zero.
  const auto after = std::upper_bound(at.begin(), at.end(), instant);
  return zone.type_offsets[zone.transition_types[static_cast<std::size_t>(after - at.begin()) - 1]];
}

}  // namespace tovra
