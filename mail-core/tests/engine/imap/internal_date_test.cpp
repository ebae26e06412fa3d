// The arrival date of a FETCH reply, zone offset applied; nonsense dates read
// as nothing rather than as a wrong day.

#include <gtest/gtest.h>

#include "engine/imap/internal_date.hpp"

namespace tovra::imap {
namespace {

TEST(InternalDate, ReadsTheZoneAndRefusesNonsense) {
  EXPECT_EQ(parse_internal_date("17-Jul-1996 02:44:25 -0700"), 837596665);
  EXPECT_EQ(parse_internal_date(" 7-Jul-1996 02:44:25 +0000"), 836707465);
  EXPECT_EQ(parse_internal_date("01-Jan-1970 00:00:00 +0000"), 0);
  EXPECT_EQ(parse_internal_date("17-Jul-1996 02:44:25 +2400"), std::nullopt);
  EXPECT_EQ(parse_internal_date("31-Feb-1996 02:44:25 +0000"), std::nullopt);
  EXPECT_EQ(parse_internal_date("17-Foo-1996 02:44:25 +0000"), std::nullopt);
  EXPECT_EQ(parse_internal_date("17-Jul-1996 02:44:25"), std::nullopt);
}

}  // namespace
}  // namespace tovra::imap
