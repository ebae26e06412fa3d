// Messages as Python's email package writes them (fixtures/charsets, made by
// make_messages.py there), read back character for character: the labels it
// really writes, Windows' quotes under iso-8859-1, and Microsoft's Japanese
// characters under the standard Japanese labels.

#include <gtest/gtest.h>

#include <filesystem>

#include "common/charset.hpp"
#include "message/render/render.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

const std::filesystem::path kCharsets = std::filesystem::path(TOVRA_MESSAGE_FIXTURES) / "charsets";

TEST(CharsetLabels, PythonWrittenMessagesReadExactly) {
  struct Case {
    const char* file;
    std::string subject, from_name, text, attachment;
  } cases[] = {
      {"gb2312.eml", "测试邮件", "张三", "中文邮件正文。\n", "报告.txt"},
      {"big5.eml", "測試郵件", "陳大文", "繁體中文內容。\n", "報告.txt"},
      {"latin1_quotes.eml", "“Quoted” subject", "René", "“Quoted” – it’s €12\n", "“Notes”.txt"},
      // The first part needs Microsoft's set; the second is Python's own
      // shift_jis, whose backslash and wave dash stay what they were.
      {"shift_jis_vendor.eml", "①会議の件", "髙橋", "①髙㈱Ⅰ 会議室 C:\\共有\n日本語 C:\\temp 〜\n", "髙橋㈱.txt"},
      {"iso_2022_jp_vendor.eml", "㈱①の件", "佐藤Ⅱ", "①㈱Ⅰ∵ 会議室\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const MessageView view = render_message(testing::read_file(kCharsets / c.file), {});
    EXPECT_EQ(view.envelope.subject, c.subject);
    EXPECT_EQ(view.envelope.from.name, c.from_name);
    EXPECT_EQ(view.text, c.text);
    if (c.attachment.empty()) {
      EXPECT_TRUE(view.attachments.empty());
    } else {
      ASSERT_EQ(view.attachments.size(), 1u);
      EXPECT_EQ(view.attachments[0].name, c.attachment);
    }
  }
}

// Labels as browsers and Python's codecs name them, one encoded text each.
TEST(CharsetLabels, LabelsReadAsBrowsersAndPythonWriteThem) {
  struct Case {
    const char* label;
    std::string bytes, text;
  } cases[] = {
      {"iso-8859-1", "\x93hi\x94", "“hi”"},
      {"latin1", "\x85", "…"},
      {"US-ASCII", "\x80", "€"},
      {"latin_1", "caf\xe9", "café"},
      // Bytes windows-1252 leaves empty are the controls of that number.
      {"iso-8859-1", "a\x81", "a\xc2\x81"},
      {"iso-8859-9", "\x80", "€"},
      {"tis-620", "\x80", "€"},
      {"eucgb2312_cn", "\xd6\xd0", "中"},
      {"gb2312", "\x81\x30\x81\x30", "\xc2\x80"},  // read as gb18030
      {"big5_tw", "\xa4\xa4", "中"},
      {"ks_c_5601-1987", "\xb0\xa1", "가"},
      {"koi8_r", "\xf0", "П"},
      {"iso8859_15", "\xa4", "€"},
      {"x-cp1251", "\xcf", "П"},
      {"iso_8859-2:1987", "\xb1", "ą"},
      {"utf_8", "\xe2\x82\xac", "€"},
      {"utf-16", "\xff\xfe\xac\x20", "€"},
      {"utf-16", "\xfe\xff\x20\xac", "€"},
      {"utf-16", std::string("\xac\x20", 2), "€"},
      {"shift_jis", "a\\b~", "a\\b~"},
      {"windows-31j", "\x81\x60", "～"},
      {"euc-jp", "\xad\xa1", "①"},
      // ICU reads this pair under ESC $ B as 髙 (NEC's copy of IBM's).
      {"iso-2022-jp", "\x1b$B|b\x1b(B", "髙"},
      {"iso-2022-jp", "\x1b$BF|K\\\x1b(B", "日本"},
      {"iso-2022-jp", "\x1b(I1\x1b(B-!", "ｱ-!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(charset_to_utf8(c.label, c.bytes), c.text);
  }
  EXPECT_EQ(charset_to_utf8("x-no-such-set", "a"), std::nullopt);
  EXPECT_EQ(charset_to_utf8(" ", "a"), std::nullopt);
}

}  // namespace
}  // namespace tovra
