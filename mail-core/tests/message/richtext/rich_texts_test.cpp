#include "message/richtext/rich_texts.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tovra
