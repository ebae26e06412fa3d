// The keeping of long replies: each is kept until its page has taken it,
// however many are open at once; let go when its page goes or stops asking;
// past the bound in bytes a new one waits its turn, and one being read is
// never dropped to make room.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "long_replies.hpp"

namespace tovra::desktop {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand.
struct TestClock {
  LongReplies::Clock::time_point now{};
  std::function<LongReplies::Clock::time_point()> reader() {
    return [this] { return now; };
  }
};

// What each page was told of its replies, by the name the test gave them.
struct Told {
  std::map<std::string, std::optional<LongReplies::Kept>> replies;

  LongReplies::Handed as(const std::string& name) {
    return [this, name](std::optional<LongReplies::Kept> kept) { replies.insert_or_assign(name, kept); };
  }
  bool handed(const std::string& name) const { return replies.contains(name) && replies.at(name).has_value(); }
  std::uint64_t id(const std::string& name) const { return replies.at(name)->reply; }
};

// Every part of a reply, taken in order; the text they make.
std::optional<std::string> take_all(LongReplies& long_replies, std::uint64_t page, const LongReplies::Kept& kept) {
  std::string text;
  for (std::size_t index = 0; index < kept.parts; ++index) {
    std::optional<std::string> part = long_replies.take_part(page, kept.reply, index);
    if (!part) return std::nullopt;
    text += *part;
  }
  return text;
}

TEST(LongReplies, EveryReplyIsKeptUntilItsPageHasTakenItHoweverManyAreOpen) {
  LongReplies long_replies;
  Told told;
  // Twelve letters of a little over one part each, read side by side: the
  // page asks for the first part of each, then for the second parts, newest
  // first.
  constexpr int kLetters = 12;
  const auto letter = [](int n) { return std::string(LongReplies::kPartBytes + 100, static_cast<char>('a' + n)); };
  for (int n = 0; n < kLetters; ++n) long_replies.keep(1, letter(n), told.as(std::to_string(n)));
  ASSERT_EQ(long_replies.kept(), kLetters);
  std::map<int, std::string> read;
  for (int n = 0; n < kLetters; ++n) {
    ASSERT_TRUE(told.handed(std::to_string(n))) << n;
    EXPECT_EQ(told.replies[std::to_string(n)]->parts, 2u);
    std::optional<std::string> part = long_replies.take_part(1, told.id(std::to_string(n)), 0);
    ASSERT_TRUE(part) << "the first part of letter " << n << " was dropped";
    read[n] = *part;
  }
  for (int n = kLetters - 1; n >= 0; --n) {
    std::optional<std::string> part = long_replies.take_part(1, told.id(std::to_string(n)), 1);
    ASSERT_TRUE(part) << "the last part of letter " << n << " was dropped";
    EXPECT_EQ(read[n] + *part, letter(n));
  }
  EXPECT_EQ(long_replies.kept(), 0u);
  EXPECT_EQ(long_replies.kept_bytes(), 0u);
  EXPECT_FALSE(long_replies.take_part(1, told.id("0"), 0)) << "gone once its last part was taken";
  EXPECT_FALSE(long_replies.take_part(1, told.id("0"), 2)) << "past the last part";
}

TEST(LongReplies, AReplyIsLetGoOnlyOnceItsPageHasTakenNothingOfItForAWhile) {
  TestClock clock;
  LongReplies long_replies(LongReplies::kKeptBytes, clock.reader());
  Told told;
  long_replies.keep(1, std::string(3 * LongReplies::kPartBytes, 'x'), told.as("slow"));
  long_replies.keep(1, "a reply never asked for", told.as("dropped by its page"));

  clock.now += LongReplies::kIdle - 1s;
  long_replies.expire();
  ASSERT_TRUE(long_replies.take_part(1, told.id("slow"), 0)) << "taken from just in time";
  clock.now += 1s;
  long_replies.expire();
  EXPECT_FALSE(long_replies.take_part(1, told.id("dropped by its page"), 0)) << "nothing taken for the whole while";

  // Each part taken starts the while again: a second short of it since
  // the first part.
  clock.now += LongReplies::kIdle - 2s;
  long_replies.expire();
  ASSERT_TRUE(long_replies.take_part(1, told.id("slow"), 1));
  clock.now += LongReplies::kIdle;
  long_replies.expire();
  EXPECT_FALSE(long_replies.take_part(1, told.id("slow"), 2));
  EXPECT_EQ(long_replies.kept(), 0u);
  EXPECT_EQ(long_replies.kept_bytes(), 0u);
}

TEST(LongReplies, PastTheBoundNewRepliesWaitTheirTurnAndNoneBeingReadIsDropped) {
  TestClock clock;
  LongReplies long_replies(100, clock.reader());
  Told told;
  const std::string forty(40, 'f');
  long_replies.keep(1, forty, told.as("A"));
  long_replies.keep(1, forty, told.as("B"));
  long_replies.keep(1, forty, told.as("C"));
  long_replies.keep(1, "ten bytes!", told.as("D"));
  EXPECT_TRUE(told.handed("A") && told.handed("B"));
  EXPECT_FALSE(told.replies.contains("C")) << "120 bytes would pass the bound";
  EXPECT_FALSE(told.replies.contains("D")) << "a short reply does not pass one waiting longer";
  EXPECT_EQ(long_replies.kept_bytes(), 80u);
  EXPECT_EQ(long_replies.waiting(), 2u);

  // A waiting reply does not make time run out for one being read.
  clock.now += LongReplies::kIdle - 1s;
  EXPECT_EQ(take_all(long_replies, 1, *told.replies["A"]), forty);
  EXPECT_TRUE(told.handed("C") && told.handed("D")) << "A's bytes were let go";
  EXPECT_EQ(long_replies.kept_bytes(), 90u);

  // One reply longer than the bound waits until nothing else is kept, then
  // goes alone.
  long_replies.keep(1, std::string(500, 'L'), told.as("longer than the bound"));
  long_replies.keep(1, "after it", told.as("E"));
  for (const char* name : {"B", "C", "D"}) {
    EXPECT_FALSE(told.replies.contains("longer than the bound"));
    ASSERT_TRUE(take_all(long_replies, 1, *told.replies[name])) << name << " was dropped";
  }
  ASSERT_TRUE(told.handed("longer than the bound"));
  EXPECT_EQ(long_replies.kept_bytes(), 500u);
  EXPECT_FALSE(told.replies.contains("E"));
  EXPECT_EQ(take_all(long_replies, 1, *told.replies["longer than the bound"]), std::string(500, 'L'));
  EXPECT_TRUE(told.handed("E"));

  // A reply its page stopped taking makes way for a new one once the while
  // has passed.
  clock.now += LongReplies::kIdle;
  long_replies.keep(1, forty, told.as("F"));
  EXPECT_TRUE(told.handed("F"));
  EXPECT_EQ(long_replies.kept(), 1u);
}

TEST(LongReplies, APageThatWentLetsGoOfItsRepliesAndMayNotTakeAnothersParts) {
  LongReplies long_replies(100);
  Told told;
  const std::string forty(40, 'f');
  long_replies.keep(1, forty, told.as("old page's, kept"));
  long_replies.keep(2, forty, told.as("other window's"));
  long_replies.keep(1, forty, told.as("old page's, waiting"));
  long_replies.keep(2, "the other window's second", told.as("other window's, waiting"));
  ASSERT_TRUE(told.handed("old page's, kept") && told.handed("other window's"));
  EXPECT_FALSE(long_replies.take_part(1, told.id("other window's"), 0)) << "another page's reply";

  // Page 1 reloads: what it kept goes, what waited for it is told so, and
  // the other window's waiting reply moves up.
  long_replies.forget_page(1);
  EXPECT_FALSE(long_replies.take_part(1, told.id("old page's, kept"), 0));
  ASSERT_TRUE(told.replies.contains("old page's, waiting"));
  EXPECT_FALSE(told.replies["old page's, waiting"]) << "told with nothing";
  ASSERT_TRUE(told.handed("other window's, waiting"));
  EXPECT_EQ(long_replies.waiting(), 0u);
  EXPECT_EQ(take_all(long_replies, 2, *told.replies["other window's"]), forty);
  EXPECT_EQ(take_all(long_replies, 2, *told.replies["other window's, waiting"]), "the other window's second");
  EXPECT_EQ(long_replies.kept_bytes(), 0u);
}

}  // namespace
}  // namespace tovra::desktop
