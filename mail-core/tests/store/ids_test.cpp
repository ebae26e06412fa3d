// Identifiers of accounts, outbox entries and contacts.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "store/ids.hpp"

namespace tovra {
namespace {

// The time is plain decimal without padding, so 0 gives a single 0, while the counter is padded to
// four lower-case hex digits, so a counter of 0 still adds 0000.
TEST(Identifiers, FormatJoinsPrefixNanosecondsAndFourHexDigits) {
  EXPECT_EQ(format_identifier("acct_", 1765641600123456700ULL, 0), "acct_17656416001234567000000");
  EXPECT_EQ(format_identifier("out_", 5, 0xabcd), "out_5abcd");
  EXPECT_EQ(format_identifier("con_", 0, 0xffff), "con_0ffff");
  // The counter keeps its low 16 bits: it runs to ffff and starts again.
  EXPECT_EQ(format_identifier("con_", 7, 0x10000), "con_70000");
  // 0x12345 keeps 0x2345: the leading 1 is dropped and does not spill into the time, which stays
  // 7.
  EXPECT_EQ(format_identifier("con_", 7, 0x12345), "con_72345");
}

TEST(Identifiers, FreshOnesHaveTheirKindsPrefixAndShape) {
  EXPECT_TRUE(has_identifier_shape(kAccountIdPrefix, new_account_id()));
  EXPECT_TRUE(has_identifier_shape(kOutboxIdPrefix, new_outbox_id()));
  EXPECT_TRUE(has_identifier_shape(kContactIdPrefix, new_contact_id()));
}

TEST(Identifiers, DistinctAcrossThreadsEvenWithinOneClockTick) {
  constexpr int kThreads = 8;
  // 8 * 2000 makes 16,000 ids, fewer than the 65,536 values four hex digits hold, so a counter the
  // threads share does not come round during the run.
  constexpr int kEach = 2000;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends to its own inner vector, and the outer one was sized beforehand, so no
    // lock is needed. The index is captured by value because the loop goes on changing it.
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) made[t].push_back(new_outbox_id());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& list : made) all.insert(list.begin(), list.end());
  // The set drops duplicates, so one repeated id makes it smaller than 16,000.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(Identifiers, ConsecutiveOnesDifferInTheirCounterDigits) {
  std::string a = new_contact_id();
  std::string b = new_contact_id();
  // Whole ids could differ by their time alone; comparing the last four characters shows that the
  // counter moved.
  EXPECT_NE(a.substr(a.size() - 4), b.substr(b.size() - 4));
}

TEST(Identifiers, ShapeCheck) {
  struct Case {
    const char* id;
    bool ok;
  };
  // Between the prefix and the last four characters there must be 1 to 20 decimal digits:
  // out_00000 leaves one 0 and passes, while the longest case leaves 21.
  const Case cases[] = {
      {"out_17656416001234567000000", true},
      {"out_1abcd", true},
      {"out_00000", true},
      {"out_", false},
      {"out_abcd", false},       // no nanosecond digit
      {"out_1ABCD", false},      // upper-case counter
      {"out_1a2bcd", false},     // hex among the nanosecond digits
      {"out_1abcd.json", false},
      {"out_1abcd/../x", false},
      {"../accounts", false},
      {"acct_1abcd", false},     // another kind's prefix
      {" out_1abcd", false},
      {"out_123456789012345678901abcd", false},  // more digits than 64 bits hold
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_identifier_shape("out_", c.id), c.ok) << c.id;
}

}  // namespace
}  // namespace tovra
