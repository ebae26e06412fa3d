/*
 * Builds time zone files byte by byte and checks how parse_tzif and ZoneDirectory read them.
 * Helpers turn a TzifContent into the bytes of a file, and a test then cuts, patches or reorders
 * those bytes to get files that must be refused. Each fixture goes both straight to the parser,
 * for its verdict and error sentence, and through a directory on a temporary folder, for its
 * offsets. Two further tests check the system's own zones, one against fixed offsets and one
 * against localtime_r, which needs the process's TZ switched for each zone.
 */
#include "calendar/tzif.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "calendar/zone_directory.hpp"
#include "support/temp_dir.hpp"
#include "tz_guard.hpp"

namespace tovra {
namespace {

// A zone file as zic writes it. Version 2 and later files get a version 1
// block of one type at offset 0, as slim files have, so that a reader of
// the wrong block gives wrong offsets.
struct TzifContent {
  // An ASCII digit for version 2 and later, but a zero byte for version 1, which tzif_bytes takes
  // as the sign to write a single block.
  char version = '2';
  std::vector<std::int64_t> transitions;
  std::vector<std::uint8_t> types;    // one per transition
  std::vector<std::int32_t> offsets;  // one per local time type
  // Only the number is given; tzif_block makes up that many records.
  std::uint32_t leap_count = 0;
  std::string footer;  // version 2 and later, without its newlines
};

// Most significant byte first, whatever the machine's own order. Signed values arrive cast to
// unsigned, so they keep their two's complement bits: -7200 is written as FF FF E3 E0.
void put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

void put64(std::string& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value >> 32));
  put32(out, static_cast<std::uint32_t>(value));
}

// Header and data block; times take time_bytes each.
std::string tzif_block(char version, const TzifContent& c, int time_bytes) {
  std::string out = "TZif";
  out += version;
  out.append(15, '\0');
  const std::string names = "ABC";
  // The order is fixed by the format and matches the enumerators of Count: isut, isstd, leaps,
  // transitions, types, names. With the 20 bytes before them, these six counts make a header of 44
  // bytes. The last is 4 because "ABC" is stored with its terminating zero.
  for (std::uint32_t count : {0u, 0u, c.leap_count, static_cast<std::uint32_t>(c.transitions.size()),
                              static_cast<std::uint32_t>(c.offsets.size()), std::uint32_t{4}}) {
    put32(out, count);
  }
  for (std::int64_t at : c.transitions) {
    if (time_bytes == 8) put64(out, static_cast<std::uint64_t>(at));
    else put32(out, static_cast<std::uint32_t>(at));
  }
  for (std::uint8_t type : c.types) out += static_cast<char>(type);
  // Each type takes six bytes: four of offset, one daylight flag and one index into the names.
  for (std::int32_t offset : c.offsets) {
    put32(out, static_cast<std::uint32_t>(offset));
    out += '\0';  // not daylight time
    out += '\0';  // designation "ABC"
  }
  // The extra byte is the terminating zero that the name count of 4 includes.
  out.append(names.c_str(), names.size() + 1);
  // A record is a time followed by a running correction of 1, 2 and so on. The times rise by one
  // second only to keep the records distinct.
  for (std::uint32_t i = 0; i < c.leap_count; ++i) {
    if (time_bytes == 8) put64(out, 78796800 + i);
    else put32(out, 78796800 + i);
    put32(out, i + 1);
  }
  return out;
}

// A version 1 file is one block with 4-byte times and no footer, so c.footer is ignored there.
// Otherwise a small block with a single type of offset 0 comes first, then the real content with
// 8-byte times, then the footer between two newlines.
std::string tzif_bytes(const TzifContent& c) {
  if (c.version == 0) return tzif_block(0, c, 4);
  const TzifContent slim_v1{c.version, {}, {}, {0}, 0, ""};
  return tzif_block(c.version, slim_v1, 4) + tzif_block(c.version, c, 8) + "\n" + c.footer + "\n";
}

// The version 1 block of tzif_bytes' version 2 files: one type, four name bytes.
constexpr std::size_t kSecondHeaderAt = 44 + 6 + 4;
// The enumerators' values are positions in the header, so their order must stay that of the counts
// in tzif_block.
enum class Count { isut, isstd, leaps, transitions, types, names };

// Overwrites one count and leaves the data as it was, so header and data disagree. For transitions
// in the second header the patched bytes start at 54 + 20 + 4 * 3 = 86. Taking bytes by value
// keeps the caller's good file intact for the next fixture.
std::string with_count(std::string bytes, std::size_t header_at, Count field, std::uint32_t value) {
  std::string patched;
  put32(patched, value);
  bytes.replace(header_at + 20 + 4 * static_cast<std::size_t>(field), 4, patched);
  return bytes;
}

// Both transitions fit in signed 32 bits, so the same sample can also be written as a version 1
// file. kLater lies after both.
constexpr std::int64_t kFirst = 1000000000, kLast = 1100000000, kLater = 4000000000;
constexpr std::int64_t kWinter2050 = 2525817600, kSummer2050 = 2540246400;  // 2050-01-15, 2050-07-01

// Before the first transition +00:30, then +02:00, then +01:00.
TzifContent sample(char version, std::string footer) {
  // Type 0 is named by no transition, so 1800 can only come from the rule for times before the
  // table. The last type gives 3600 while the footer "<+05>-5" gives 18000, so a probe from kLast
  // on shows which of the two was used.
  return {version, {kFirst, kLast}, {1, 2}, {1800, 7200, 3600}, 0, std::move(footer)};
}

std::string sample_bytes() { return tzif_bytes(sample('2', "<+05>-5")); }

std::string system_zone_bytes(const char* name) {
  return testing::read_file(std::filesystem::path(kSystemZoneFolder) / name);
}

TEST(Tzif, FixtureFiles) {
  struct Probe {
    std::int64_t instant;
    std::int64_t offset;
  };
  struct Fixture {
    const char* name;
    std::string bytes;
    std::vector<Probe> probes;  // for a file that is read
    const char* refusal;        // part of the sentence for one that is not
  };
  const std::string good = sample_bytes();
  // Only the times are swapped, so the counts and type indexes stay valid and the order is the one
  // thing to refuse.
  TzifContent unordered = sample('2', "");
  std::swap(unordered.transitions[0], unordered.transitions[1]);
  TzifContent leap_seconds = sample('2', "");
  leap_seconds.leap_count = 2;
  // With a usable footer the rule takes over at the last transition itself: kLast - 1 gives 7200
  // and kLast gives 18000. The cuts follow the layout: 43 is one byte short of a header, 50 ends
  // inside the first block's 10 data bytes, and the second header plus 10 ends inside the second
  // transition time. The oversized counts also catch size sums done in 32 bits: 0xffffffff
  // transitions at 9 bytes each would wrap. The negative version 1 times must be sign-extended, or
  // they would land after 1970.
  const std::vector<Fixture> fixtures = {
      {"table-then-footer",
       good,
       {{kFirst - 1, 1800}, {kFirst, 7200}, {kLast - 1, 7200}, {kLast, 18000}, {kLater, 18000}},
       nullptr},
      {"garbage-footer-falls-back-to-last-transition",
       tzif_bytes(sample('2', "not a rule")),
       {{kFirst, 7200}, {kLast - 1, 7200}, {kLast, 3600}, {kLater, 3600}},
       nullptr},
      {"empty-footer-falls-back-to-last-transition", tzif_bytes(sample('2', "")), {{kLater, 3600}}, nullptr},
      {"version-3", tzif_bytes(sample('3', "<+05>-5")), {{kFirst, 7200}, {kLater, 18000}}, nullptr},
      {"version-4", tzif_bytes(sample('4', "<+05>-5")), {{kFirst, 7200}, {kLater, 18000}}, nullptr},
      {"footer-only",
       tzif_bytes({'2', {}, {}, {0}, 0, "CET-1CEST,M3.5.0,M10.5.0/3"}),
       {{kWinter2050, 3600}, {kSummer2050, 7200}, {0, 3600}},
       nullptr},
      {"no-transitions-no-footer", tzif_bytes({'2', {}, {}, {-7200}, 0, ""}), {{kLater, -7200}}, nullptr},
      {"version-1-only",
       tzif_bytes(sample(0, "")),
       {{kFirst - 1, 1800}, {kFirst, 7200}, {kLast, 3600}, {kLater, 3600}},
       nullptr},
      {"version-1-negative-times",
       tzif_bytes({0, {-2000000000, -1000000000}, {1, 0}, {3600, 7200}, 0, ""}),
       {{-2000000001, 3600}, {-2000000000, 7200}, {-1000000000, 3600}},
       nullptr},
      {"empty-file", "", {}, "too short"},
      {"header-cut-short", good.substr(0, 43), {}, "too short"},
      {"wrong-magic", "TZiF" + good.substr(4), {}, "no compiled zone file"},
      {"unknown-version", tzif_bytes(sample('1', "")), {}, "version"},
      {"cut-in-version-1-block", good.substr(0, 50), {}, "cut short"},
      {"cut-in-second-header", good.substr(0, kSecondHeaderAt + 20), {}, "too short"},
      {"cut-in-data", good.substr(0, kSecondHeaderAt + 44 + 10), {}, "cut short"},
      {"cut-in-footer", good.substr(0, good.size() - 1), {}, "footer"},
      {"footer-missing", good.substr(0, good.find("\n<+05>")), {}, "footer"},
      {"transition-count-overruns", with_count(good, kSecondHeaderAt, Count::transitions, 0xffffffff), {}, "cut short"},
      {"type-count-overruns", with_count(good, kSecondHeaderAt, Count::types, 0x7fffffff), {}, "cut short"},
      {"name-count-overruns-version-1", with_count(good, 0, Count::names, 0xffffffff), {}, "cut short"},
      {"leap-count-overruns", with_count(good, kSecondHeaderAt, Count::leaps, 0x10000000), {}, "cut short"},
      {"no-types", with_count(good, kSecondHeaderAt, Count::types, 0), {}, "no local time types"},
      {"isstd-count-disagrees", with_count(good, kSecondHeaderAt, Count::isstd, 1), {}, "do not agree"},
      {"type-out-of-range", tzif_bytes({'2', {kFirst}, {3}, {0, 3600}, 0, ""}), {}, "does not have"},
      {"transitions-out-of-order", tzif_bytes(unordered), {}, "out of order"},
      {"counts-leap-seconds", tzif_bytes(leap_seconds), {}, "leap seconds"},
  };

  testing::TempDir folder;
  ZoneDirectory zones(folder.path());
  // The fixture's name doubles as its file name below Fixture/, so it must be unique and made of
  // characters a zone name may hold.
  for (const Fixture& f : fixtures) {
    const std::string name = std::string("Fixture/") + f.name;
    testing::write_file(folder / name, f.bytes);
    const auto parsed = parse_tzif(f.bytes);
    if (f.refusal != nullptr) {
      ASSERT_FALSE(parsed.ok()) << f.name;
      EXPECT_NE(parsed.error().find(f.refusal), std::string::npos) << f.name << ": " << parsed.error();
      // A refused file must look like an unknown zone to callers of the directory, with no offset
      // at all.
      EXPECT_FALSE(zones.offset_at(name, kFirst).has_value()) << f.name;
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << f.name << ": " << parsed.error();
    for (const Probe& p : f.probes) {
      EXPECT_EQ(zones.offset_at(name, p.instant), p.offset) << f.name << " at " << p.instant;
    }
  }
}

// Cutting even the last byte must fail, which holds because the file ends with the newline that
// closes its footer. The whole file is parsed first, so the refusals can't come from a file that
// was unreadable anyway.
TEST(Tzif, EveryCutOfARealFileIsRefused) {
  const std::string bytes = system_zone_bytes("Europe/Berlin");
  ASSERT_TRUE(parse_tzif(bytes).ok());
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(parse_tzif(std::string_view(bytes).substr(0, size)).ok()) << size;
  }
}

TEST(Tzif, SystemZones) {
  struct Case {
    const char* name;
    const char* zone;
    std::int64_t instant;
    std::int64_t offset;
  };
  // Pairs one second apart pin each change to its exact second, the new offset applying at the
  // instant itself. The 2050 rows lie beyond the changes a slim file lists and need the footer's
  // rule. Sydney's New Year's Eve row is 23:59:59 UTC, already 10:59:59 on 1 January 2051 there,
  // so the UTC year and the local year differ while daylight time is on.
  const Case cases[] = {
      {"berlin-2024-winter", "Europe/Berlin", 1705305600, 3600},
      {"berlin-2024-spring-second-before", "Europe/Berlin", 1711846799, 3600},
      {"berlin-2024-spring-at", "Europe/Berlin", 1711846800, 7200},
      {"berlin-2024-autumn-second-before", "Europe/Berlin", 1729990799, 7200},
      {"berlin-2024-autumn-at", "Europe/Berlin", 1729990800, 3600},
      {"berlin-2050-winter", "Europe/Berlin", kWinter2050, 3600},
      {"berlin-2050-summer", "Europe/Berlin", kSummer2050, 7200},
      {"berlin-2050-spring-second-before", "Europe/Berlin", 2531955599, 3600},
      {"berlin-2050-spring-at", "Europe/Berlin", 2531955600, 7200},
      {"berlin-2050-autumn-second-before", "Europe/Berlin", 2550704399, 7200},
      {"berlin-2050-autumn-at", "Europe/Berlin", 2550704400, 3600},
      {"berlin-mean-time-before-first-transition", "Europe/Berlin", -5364662400, 3208},
      {"berlin-first-transition-second-before", "Europe/Berlin", -2422054409, 3208},
      {"berlin-first-transition-at", "Europe/Berlin", -2422054408, 3600},
      {"new-york-2050-winter", "America/New_York", kWinter2050, -18000},
      {"new-york-2050-summer", "America/New_York", kSummer2050, -14400},
      {"new-york-2050-spring-second-before", "America/New_York", 2530767599, -18000},
      {"new-york-2050-spring-at", "America/New_York", 2530767600, -14400},
      {"sydney-2050-january", "Australia/Sydney", kWinter2050, 39600},
      {"sydney-2050-july", "Australia/Sydney", kSummer2050, 36000},
      {"sydney-2050-new-years-eve", "Australia/Sydney", 2556143999, 39600},
      {"tokyo-2024", "Asia/Tokyo", 1714546800, 32400},
      {"tokyo-2050-summer", "Asia/Tokyo", kSummer2050, 32400},
      {"utc", "UTC", kSummer2050, 0},
      {"etc-gmt-sign-is-reversed", "Etc/GMT+5", kSummer2050, -18000},
  };
  for (const Case& c : cases) EXPECT_EQ(system_zones().offset_at(c.zone, c.instant), c.offset) << c.name;
}

// The C library reads the same files; its answer at each instant must be ours.
TEST(Tzif, SystemZonesAgreeWithTheCLibrary) {
  const char* zones[] = {
      "Europe/Berlin",    "America/New_York", "Australia/Sydney",  "Asia/Tokyo",     "UTC",
      "Europe/Dublin",    "America/Nuuk",     "America/Santiago",  "Asia/Jerusalem", "Antarctica/Troll",
      "Pacific/Chatham",  "Africa/Casablanca", "America/St_Johns", "Asia/Kolkata",   "America/Sao_Paulo",
  };
  std::vector<std::int64_t> instants = {
      0,             // 1970
      961027200,     // 2000-06-15
      1714546800,    // 2024-05-01
      2147483647,    // the last second of 32-bit time
      2147483648,    //
      kWinter2050,    //
      kSummer2050,     //
      4107542400,    // 2100-03-01
      16725225600,   // 2500-01-01
      253370764800,  // 9999-01-01
  };
  // Every hour, and the second before, from 2037-06-01 to 2039-06-01: past
  // the end of the files' tables into their footers' rules.
  for (std::int64_t at = 2127600000; at < 2190672000; at += 3600) {
    instants.push_back(at - 1);
    instants.push_back(at);
  }
  for (const char* zone : zones) {
    // Must be in place before localtime_r, which need not read TZ itself; the guard calls tzset.
    // Its destructor restores the old zone at the end of each round.
    testing::TimeZoneGuard guard(zone);
    std::string mismatches;
    int count = 0;
    for (std::int64_t instant : instants) {
      const std::time_t t = static_cast<std::time_t>(instant);
      std::tm local{};
      ASSERT_NE(localtime_r(&t, &local), nullptr) << zone << " at " << instant;
      const auto ours = system_zones().offset_at(zone, instant);
      // An empty answer never equals a filled optional, so a zone that can't be read counts as a
      // mismatch at every instant.
      if (ours == std::optional<std::int64_t>(local.tm_gmtoff)) continue;
      // All mismatches are counted but only the first five are described, which keeps a failure
      // readable when a whole rule is wrong.
      if (++count <= 5) {
        mismatches += " at " + std::to_string(instant) + ": " + std::to_string(local.tm_gmtoff) + " vs " +
                      (ours ? std::to_string(*ours) : "unknown");
      }
    }
    EXPECT_EQ(count, 0) << zone << mismatches;
  }
}

}  // namespace
}  // namespace tovra
