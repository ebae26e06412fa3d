/*
 * Checks which names ZoneDirectory accepts, which files it agrees to read and how long it
 * remembers an answer. Most tests place a copy of the system's Berlin file under made-up names in
 * a temporary folder, so an offset of 7200 at kMay2024 means that the copy was read. The tests on
 * remembering depend on the order of lookups and file changes.
 */
#include "calendar/zone_directory.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMay2024 = 1714546800;  // 2024-05-01T07:00:00Z, CEST in Berlin

std::string berlin_bytes() { return testing::read_file(fs::path(kSystemZoneFolder) / "Europe/Berlin"); }

TEST(ZoneDirectory, ZoneNames) {
  struct Case {
    std::string name;
    bool valid;
  };
  // The length limit is inclusive. "localtime" is refused although its characters are all allowed.
  // The name with a zero byte is built with an explicit length of 16, because otherwise the string
  // would end at "Europe/Berlin" and be valid.
  const Case cases[] = {
      {"Europe/Berlin", true},
      {"America/Argentina/Buenos_Aires", true},
      {"America/Port-au-Prince", true},
      {"Etc/GMT+5", true},
      {"Etc/GMT-14", true},
      {"UTC", true},
      {"EST5EDT", true},
      {std::string(kMaxZoneNameBytes, 'a'), true},
      {std::string(kMaxZoneNameBytes + 1, 'a'), false},
      {"", false},
      {"localtime", false},
      {"/etc/localtime", false},
      {"/usr/share/zoneinfo/UTC", false},
      {"Europe/../Europe/Berlin", false},
      {"../../../etc/passwd", false},
      {"./UTC", false},
      {"Europe/.", false},
      {"Europe/..", false},
      {"Europe//Berlin", false},
      {"Europe/", false},
      {"Europe Berlin", false},
      {"Europe\\Berlin", false},
      {"Europe/Berlin\n", false},
      {std::string("Europe/Berlin\0/x", 16), false},
      {"W. Europe Standard Time", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_zone_name(c.name), c.valid) << '"' << c.name << '"';
}

TEST(ZoneDirectory, SystemNamesThatAreNoZone) {
  const char* cases[] = {
      "Europe",               // a folder
      "localtime",            // the computer's own zone, no IANA name
      "europe/berlin",        // names are looked up as written
      "Nowhere/City",         //
      "zone.tab",             // no zone file
      "right/Europe/Berlin",  // counts leap seconds
      "Europe/../Europe/Berlin",
      "/usr/share/zoneinfo/Europe/Berlin",
      "",
  };
  for (const char* name : cases) EXPECT_FALSE(system_zones().offset_at(name, kMay2024).has_value()) << name;
  // Shows that the system folder does answer at this instant, so the refusals above are not due to
  // missing zone data.
  EXPECT_EQ(system_zones().offset_at("Europe/Berlin", kMay2024), 7200);
}

TEST(ZoneDirectory, OnlyRegularFilesOfBoundedSize) {
  testing::TempDir folder;
  const std::string zone = berlin_bytes();
  // Bytes after the footer are not read, so only the size refuses the larger file.
  testing::write_file(folder / "Zone/AtLimit", zone + std::string(kMaxZoneFileBytes - zone.size(), '\0'));
  testing::write_file(folder / "Zone/OverLimit", zone + std::string(kMaxZoneFileBytes + 1 - zone.size(), '\0'));
  testing::write_file(folder / "Zone/Folder/Inside", zone);
  // Opening a pipe for reading normally blocks until a writer appears, so a lookup that opened it
  // plainly would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((folder / "Zone/Pipe").c_str(), 0600), 0);
  // The target is relative to the link's own folder, so it means Zone/AtLimit.
  fs::create_symlink("AtLimit", folder / "Zone/Link");

  ZoneDirectory zones(folder.path());
  EXPECT_EQ(zones.offset_at("Zone/AtLimit", kMay2024), 7200);
  EXPECT_EQ(zones.offset_at("Zone/Link", kMay2024), 7200);
  EXPECT_EQ(zones.offset_at("Zone/Folder/Inside", kMay2024), 7200);
  EXPECT_FALSE(zones.offset_at("Zone/OverLimit", kMay2024).has_value());
  EXPECT_FALSE(zones.offset_at("Zone/Folder", kMay2024).has_value());
  EXPECT_FALSE(zones.offset_at("Zone/Pipe", kMay2024).has_value());  // and does not wait for a writer
}

// Both kinds of answer are kept: a zone that was found outlives its file, and a name that was not
// found stays unknown after its file appears.
TEST(ZoneDirectory, ZonesAreReadOncePerProcess) {
  testing::TempDir folder;
  testing::write_file(folder / "Zone/Kept", berlin_bytes());
  ZoneDirectory zones(folder.path());

  EXPECT_EQ(zones.offset_at("Zone/Kept", kMay2024), 7200);
  // This lookup has to come before the file is written, since it is what makes the directory
  // remember the name as unknown.
  EXPECT_FALSE(zones.offset_at("Zone/Later", kMay2024).has_value());
  fs::remove(folder / "Zone/Kept");
  testing::write_file(folder / "Zone/Later", berlin_bytes());
  EXPECT_EQ(zones.offset_at("Zone/Kept", kMay2024), 7200);
  EXPECT_FALSE(zones.offset_at("Zone/Later", kMay2024).has_value());
}

TEST(ZoneDirectory, ManyUnknownNamesStillAnswer) {
  testing::TempDir folder;
  ZoneDirectory zones(folder.path());
  // Runs kMaxKeptZones + 1 times with distinct names, so unknown names alone use up the room for
  // kept answers.
  for (std::size_t i = 0; i <= kMaxKeptZones; ++i) {
    EXPECT_FALSE(zones.offset_at("Made/Up" + std::to_string(i), kMay2024).has_value());
  }
  // Past the names kept, a zone is still read, just not kept.
  testing::write_file(folder / "Zone/Late", berlin_bytes());
  EXPECT_EQ(zones.offset_at("Zone/Late", kMay2024), 7200);
  fs::remove(folder / "Zone/Late");
  // Unlike Zone/Kept in the test before, this zone is gone as soon as its file is, which shows
  // that the earlier answer was not stored.
  EXPECT_FALSE(zones.offset_at("Zone/Late", kMay2024).has_value());
}

}  // namespace
}  // namespace tovra
