// Encoded words as mail programs write them: split anywhere, padded, in
// many sets, and sometimes broken.

#include <gtest/gtest.h>

#include <string>

#include "message/mime/encoded_words.hpp"
#include "message/mime/headers.hpp"

namespace tovra::mime {
namespace {

// As Python's email.header writes a long Russian subject: four base64 words,
// each padded.
const char kRussianWritten[] =
    " =?utf-8?b?0J/RgNC40LLQtdGCLCDRjdGC0L4g0LTQu9C40L3QvdCw0Y8g0YLQtdC80LAg0L8=?=\r\n"
    " =?utf-8?b?0LjRgdGM0LzQsCwg0LrQvtGC0L7RgNGD0Y4g0L/QvtGH0YLQvtCy0YvQtSDQv9GA?=\r\n"
    " =?utf-8?b?0L7Qs9GA0LDQvNC80Ysg0LTQtdC70Y/RgiDQvdCwINC90LXRgdC60L7Qu9GM0Lo=?=\r\n"
    " =?utf-8?b?0L4g0YHQu9C+0LIg0L/QvtC00YDRj9C0?=";
const char kRussian[] =
    "Привет, это длинная тема письма, которую почтовые программы делят на несколько слов подряд";

TEST(EncodedWords, DecodeWhateverTheSplit) {
  struct Case {
    const char* written;
    const char* decoded;
  } cases[] = {
      {kRussianWritten, kRussian},
      {" =?utf-8?b?44GT44KM44Gv6ZW344GE5Lu25ZCN44Gn44GZ44CC44Oh44O844Or44K944OV44OI?=\r\n"
       " =?utf-8?b?44Gv6ZW344GE5Lu25ZCN44KS44GE44GP44Gk44GL44Gu5Y2Y6Kqe44Gr5YiG44GR?=\r\n"
       " =?utf-8?b?44Gm6YCB44KK44G+44GZ44CC5pyA5b6M44G+44Gn6Kqt44KB44KL44GT44Go?=",
       "これは長い件名です。メールソフトは長い件名をいくつかの単語に分けて送ります。最後まで読めること"},
      // One character's bytes in two words, base64 and quoted-printable.
      {"=?utf-8?b?5pel5g==?= =?utf-8?b?nKw=?=", "日本"},
      {"=?UTF-8?Q?=E2=82?=\r\n =?utf-8?q?=AC_5?=", "€ 5"},
      {"=?windows-1251?b?z/Do?= =?windows-1251?b?4uXy?=", "Привет"},
      // Q and B mixed, and sets changing between words.
      {"=?utf-8?q?caf=C3=A9?= =?utf-8?b?IGNyw6htZQ==?=", "café crème"},
      {"=?iso-8859-1?q?Gr=F6=DFe?= =?windows-1251?b?yOLg7Q==?= =?utf-8?q?_=E2=9C=93?=", "GrößeИван ✓"},
      {"=?iso-2022-jp?b?GyRCRnxLXDhsJE43b0w+GyhC?=", "日本語の件名"},
      {"=?shift_jis?b?jI+WvINlg1iDZw==?=", "件名テスト"},
      // Text between words is kept, blanks only between two words dropped.
      {"Re: =?utf-8?q?Привет?= and =?utf-8?q?=D0=BC=D0=B8=D1=80?= !", "Re: Привет and мир !"},
      {"Re:=?utf-8?b?0JzQuNGA?=", "Re:Мир"},
      {"=?utf-8?b?0JzQuNGA?=\t \t=?utf-8?b?0JzQuNGA?=", "МирМир"},
      // A language after the set, as RFC 2231 allows.
      {"=?utf-8*ru?b?0JzQuNGA?=", "Мир"},
      // An unknown set keeps what is readable; broken words stay as written.
      {"=?x-unknown-set?q?plain_text?=", "plain text"},
      {"=?x-unknown-set?b?0JzQuNGA/w==?=", "Мир\xEF\xBF\xBD"},
      {"=?utf-8?x?what?= =?utf-8?b?!!!?= =?utf-8?q?open", "=?utf-8?x?what?= =?utf-8?b?!!!?= =?utf-8?q?open"},
      {"=??q?nothing?= =?utf-8?q?with space?=", "=??q?nothing?= =?utf-8?q?with space?="},
      {"a =?utf-8?q?x=ZZ=?= b", "a x=ZZ= b"},
      // Bytes that are not the set's read as U+FFFD; control characters as
      // spaces.
      {"=?utf-8?b?/w==?=", "\xEF\xBF\xBD"},
      {"=?utf-8?q?one=0D=0Atwo=00?=", "one  two "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(decode_header_value(c.written), c.decoded);
  }
}

TEST(EncodedWords, NamesInAddressListsReadWhole) {
  const std::string from =
      "=?utf-8?b?0JjQstCw0L0g0J/QtdGC0YDQvtCyINC40Lcg0L7RgtC00LXQu9CwINC/0YDQvtA=?=\r\n"
      " =?utf-8?b?tNCw0LY=?= <ivan@example.ru>, \"=?utf-8?q?Ann=C3=A9e?= (HR)\" <annee@example.org>,"
      " team: =?windows-1251?b?z/Do?= =?windows-1251?b?4uXy?= <hi@example.net>;";
  const std::vector<MessageContact> expected = {
      {"Иван Петров из отдела продаж", "ivan@example.ru"},
      {"Année (HR)", "annee@example.org"},
      {"Привет", "hi@example.net"},
  };
  EXPECT_EQ(address_list(from), expected);
}

TEST(EncodedWords, RunsSpanAdjacentWords) {
  const std::string value = "a =?x?q?1?= =?x?q?2?= b =?x?q?3?=";
  const std::vector<EncodedRun> runs = encoded_runs(value);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(value.substr(runs[0].start, runs[0].end - runs[0].start), "=?x?q?1?= =?x?q?2?=");
  EXPECT_EQ(value.substr(runs[1].start, runs[1].end - runs[1].start), "=?x?q?3?=");
}

}  // namespace
}  // namespace tovra::mime
