#include "message/richtext/rich_texts.hpp"

#include <gtest/gtest.h>

#include "sanitize/shown_characters.hpp"

namespace tovra {
namespace {

constexpr const char* kStored = "<style>p{}</style><b>Kept</b><img src=\"https://a.test/logo.png\">";

Account account_with_rich_texts() {
  Account account;
  account.signature.html = kStored;
  account.signature.text = "<style>plain twin</style>";
  account.auto_reply.body_html = kStored;
  account.ai.html = kStored;
  account.ai.situations = {Situation{"s1", "First", kStored, ""}, Situation{"s2", "Second", kStored, ""}};
  return account;
}

std::vector<std::string> rich_texts(const Account& account) {
  std::vector<std::string> texts = {account.signature.html, account.auto_reply.body_html, account.ai.html};
  for (const Situation& situation : account.ai.situations) texts.push_back(situation.html);
  return texts;
}

TEST(RichTexts, EveryRichTextOfTheAccountIsCleanedAndThePlainTwinsStay) {
  Account saved = account_with_rich_texts();
  clean_rich_texts(saved);
  EXPECT_EQ(rich_texts(saved), std::vector<std::string>(5, "<b>Kept</b><img src=\"https://a.test/logo.png\">"));
  EXPECT_EQ(saved.signature.text, "<style>plain twin</style>");

  Account shown = account_with_rich_texts();
  rich_texts_for_page(shown, false);
  EXPECT_EQ(rich_texts(shown),
            std::vector<std::string>(5, "<b>Kept</b><img data-remote-src=\"https://a.test/logo.png\">"));
  Account loading = account_with_rich_texts();
  rich_texts_for_page(loading, true);
  EXPECT_EQ(rich_texts(loading), rich_texts(saved));
}

TEST(RichTexts, ThePlainTwinsReachThePageWithAFewMarksAfterEachLetter) {
  std::string marks;
  for (int i = 0; i < 100; ++i) marks += "\u0301";
  Account account;
  account.signature.text = "a" + marks;
  account.ai.situations = {Situation{"s1", "First", "", "b" + marks}};
  rich_texts_for_page(account, false);
  EXPECT_EQ(account.signature.text, bound_clusters("a" + marks));
  EXPECT_EQ(account.ai.situations[0].text, bound_clusters("b" + marks));
  EXPECT_LT(account.signature.text.size(), 100u);
}

TEST(RichTexts, GuidanceWithMoreSituationsThanAPersonKeepsIsRefusedNamingIt) {
  const auto with_situations = [](std::size_t count, std::size_t bytes) {
    Account account;
    account.email = "ann@example.test";
    for (std::size_t i = 0; i < count; ++i) {
      account.ai.situations.push_back(Situation{"", "S" + std::to_string(i), std::string(bytes, 'a'), ""});
    }
    return account;
  };
  const struct {
    const char* name;
    Account account;
    std::string refused;  // empty when it is saved
  } cases[] = {
      {"as many as allowed", with_situations(kSituationLimit, 10), ""},
      {"one too many", with_situations(kSituationLimit + 1, 10),
       "the guidance of ann@example.test has 101 situations, more than the 100 it may hold"},
      {"as large together as allowed", with_situations(4, kSituationsSizeLimit / 4 - 2), ""},
      {"too large together", with_situations(5, kSituationsSizeLimit / 5 + 1),
       "the situations of the guidance of ann@example.test are together larger than the 1 MiB they may hold"},
  };
  for (const auto& c : cases) {
    Account account = c.account;
    const Status saved = clean_rich_texts_to_save(account);
    EXPECT_EQ(saved.ok() ? "" : saved.error(), c.refused) << c.name;
  }
}

}  // namespace
}  // namespace tovra
