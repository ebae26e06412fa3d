// The one conversion of text from mail, fed what glibc's decoders answer
// wrongly (bytes stepped past before an error, a shift byte alone at the
// end, an output-full answer that never moves) and every label the C
// library lists with hostile tails: the text comes out whole and valid,
// bytes that do not belong are each one U+FFFD, and nothing reads past its
// input (the sanitisers see to that).

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/charset.hpp"
#include "common/iconv_guard.hpp"
#include "common/utf8.hpp"
#include "support/hostile_charsets.hpp"

namespace tovra {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Charset, BytesADecoderStepsPastOrLeavesCutAreEachOneReplacement) {
  struct Case {
    const char* name;
    const char* label;
    std::string bytes, text;
  } cases[] = {
      {"lone shift-out at the end", "iso-2022-cn-ext", "subj\x0e", "subj" + kReplacement},
      {"unassigned pair alone", "euc-kr", "\xa2\xe8", kReplacement},
      {"unassigned pair between letters", "ks_c_5601-1987", "a\xa2\xe8" "b", "a" + kReplacement + "b"},
      {"unassigned pair then hangul", "cp949", "\xa2\xe8\xb0\xa1", kReplacement + "\xEA\xB0\x80"},
      {"cut sequence held back", "EUC-JISX0213", "\xab\xcd\xef", std::string("\xC9\x99\xCC\x81") + kReplacement},
      {"a byte outside the set", "iso-8859-6", "a\xa1" "b", "a" + kReplacement + "b"},
      {"odd byte of UTF-16", "utf-16le", std::string("a\0b", 3), "a" + kReplacement},
      {"escape of no known set", "iso-2022-kr", "\x1b$)Z\x0e" "a", ""},
      {"empty byte of windows-1252", "windows-1252", "a\x81", "a\xc2\x81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> text = charset_to_utf8(c.label, c.bytes);
    ASSERT_TRUE(text);
    EXPECT_TRUE(check_utf8(*text));
    if (!c.text.empty()) EXPECT_EQ(*text, c.text);
    EXPECT_EQ(text->find(kReplacement) == std::string::npos, std::string(c.name) == "empty byte of windows-1252");
  }
}

TEST(Charset, EveryListedCharsetTakesHostileTailsAndGivesValidText) {
  const std::vector<std::string> labels = testing::listed_charsets();
  ASSERT_GT(labels.size(), 500u) << "iconv -l listed too few sets";
  for (const std::string& label : labels) {
    for (const std::string& tail : testing::hostile_tails()) {
      for (const std::string& bytes : {tail, "Ab " + tail, tail + tail + "z"}) {
        const std::optional<std::string> text = charset_to_utf8(label, bytes);
        ASSERT_TRUE(text) << label;
        ASSERT_TRUE(check_utf8(*text)) << label;
      }
    }
  }
}

// The guard's reading of an answer: only the two answers callers misread
// change.
TEST(IconvGuard, OnlyAnErrorAfterTheLastByteAndAnOutputFullThatNeverMovesChange) {
  struct Case {
    const char* name;
    bool failed;
    int error;
    std::size_t consumed, input_left, produced, output_left;
    bool again;
    IconvAnswer answer;
  } cases[] = {
      {"converted", false, 0, 5, 0, 5, 100, false, IconvAnswer::as_given},
      {"refused byte inside", true, EILSEQ, 2, 3, 2, 100, false, IconvAnswer::as_given},
      {"refused after stepping past the end", true, EILSEQ, 5, 0, 4, 100, false, IconvAnswer::converted},
      {"cut short after consuming everything", true, EINVAL, 2, 0, 0, 100, false, IconvAnswer::converted},
      {"cut short at the end, bytes left", true, EINVAL, 2, 1, 4, 100, false, IconvAnswer::as_given},
      {"output full while moving", true, E2BIG, 10, 5, 100, 0, true, IconvAnswer::as_given},
      {"output full with little room", true, E2BIG, 0, 1, 0, 3, false, IconvAnswer::as_given},
      {"output full with room for a step", true, E2BIG, 0, 1, 0, 4096, false, IconvAnswer::refused_byte},
      {"output full, writing, the first time", true, E2BIG, 0, 1, 18, 1, false, IconvAnswer::as_given},
      {"output full, writing, again alike", true, E2BIG, 0, 1, 18, 1, true, IconvAnswer::refused_byte},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guarded_iconv_answer(c.failed, c.error, c.consumed, c.input_left, c.produced, c.output_left, c.again),
              c.answer)
        << c.name;
  }
}

// A caller that trusts iconv as GMime's and GLib's loops do: skip the byte
// it stopped at on EILSEQ, grow the output on E2BIG. Through the process's
// iconv it ends inside its input for every shape.
TEST(IconvGuard, ACallerThatTrustsEveryAnswerStaysInsideItsInput) {
  struct Case {
    const char* charset;
    std::string bytes;
  } cases[] = {{"ISO-2022-CN-EXT", "subj\x0e"}, {"CP949", "\xa2\xe8"}, {"EUC-JISX0213", "\xab\xcd\xef"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    const iconv_t cd = iconv_open("UTF-8", c.charset);
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::vector<char> input(c.bytes.begin(), c.bytes.end());
    char* in = input.data();
    std::size_t in_left = input.size();
    std::string out(16, '\0');
    std::size_t written = 0;
    int calls = 0;
    while (in_left > 0 && ++calls < 100) {
      char* put = out.data() + written;
      std::size_t put_left = out.size() - written;
      const std::size_t result = iconv(cd, &in, &in_left, &put, &put_left);
      written = static_cast<std::size_t>(put - out.data());
      if (result != static_cast<std::size_t>(-1)) continue;
      if (errno == EINVAL) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
      } else {
        ++in;
        --in_left;
      }
    }
    iconv_close(cd);
    EXPECT_LT(calls, 100) << "the caller looped";
    EXPECT_LE(in_left, input.size());
    EXPECT_LE(in, input.data() + input.size());
  }
}

}  // namespace
}  // namespace tovra
