// Messages whose text ends in bytes glibc's decoders answer wrongly, read
// whole: the shapes that once ended both programs (a heap overrun in our own
// conversion, an allocation of SIZE_MAX in GMime's, a loop for ever in its
// header decoder), in every place a message carries text, and every set the
// C library lists with hostile tails.

#include <gtest/gtest.h>

#include "common/utf8.hpp"
#include "message/mime/gmime.hpp"
#include "message/render/render.hpp"
#include "support/hostile_charsets.hpp"

namespace tovra {
namespace {

using testing::HostileText;

const std::string kReplacement = "\xEF\xBF\xBD";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(HostileCharsets, TheShapesThatEndedBothProgramsReadInEveryPlace) {
  for (const HostileText& text : testing::program_ending_texts()) {
    SCOPED_TRACE(text.name);
    const MessageView view = render_message(testing::message_in_every_place(text, "hostile"), {});
    EXPECT_TRUE(view.envelope.subject.starts_with("hostile ")) << view.envelope.subject;
    EXPECT_TRUE(has(view.envelope.subject, kReplacement)) << view.envelope.subject;
    EXPECT_EQ(view.envelope.from.address, "from@example.test");
    ASSERT_EQ(view.envelope.to.size(), 1u);
    ASSERT_EQ(view.cc.size(), 1u);
    ASSERT_EQ(view.reply_to.size(), 1u);
    for (const std::string& name : {view.envelope.from.name, view.envelope.to[0].name, view.cc[0].name,
                                    view.reply_to[0].name}) {
      EXPECT_TRUE(has(name, kReplacement)) << name;
    }
    EXPECT_TRUE(has(view.text, "Text")) << view.text;
    EXPECT_TRUE(has(view.text, kReplacement)) << view.text;
    ASSERT_GE(view.attachments.size(), 2u);
    for (const AttachmentInfo& attachment : view.attachments) EXPECT_TRUE(check_utf8(attachment.name));
    EXPECT_TRUE(check_utf8(view.html));
  }
}

// GMime decodes the subject and addresses of every message it parses, with
// iconv: through the process's guard its loops end inside their input.
TEST(HostileCharsets, GMimesOwnDecoderEndsInsideItsInput) {
  mime::ensure_gmime();
  for (const char* value : {"=?iso-2022-cn-ext?b?c3Viag4=?=", "=?euc-kr?b?oug=?=", "=?cp949?b?oug=?=",
                            "=?EUC-JISX0213?b?q83v?="}) {
    char* decoded = g_mime_utils_header_decode_text(nullptr, value);
    ASSERT_NE(decoded, nullptr) << value;
    EXPECT_TRUE(check_utf8(decoded)) << value;
    g_free(decoded);
  }
}

TEST(HostileCharsets, EveryListedCharsetWithHostileTailsReads) {
  const std::vector<std::string> labels = testing::listed_charsets();
  ASSERT_GT(labels.size(), 500u);
  const std::vector<std::string>& tails = testing::hostile_tails();
  std::vector<HostileText> batch;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    batch.push_back({labels[i], labels[i], "Ab " + tails[i % tails.size()]});
    if (batch.size() < 40 && i + 1 < labels.size()) continue;
    const MessageView view = render_message(testing::message_of_many(batch, "many"), {});
    EXPECT_TRUE(view.envelope.subject.starts_with("many")) << batch.front().charset;
    EXPECT_TRUE(check_utf8(view.envelope.subject));
    EXPECT_TRUE(check_utf8(view.text));
    batch.clear();
  }
}

}  // namespace
}  // namespace tovra
