// Successful output: JSON, one-line results, the message list and its texts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "common/utf8.hpp"
#include "json_builders.hpp"
#include "message_list_json.hpp"
#include "output.hpp"
#include "store/account_store.hpp"
#include "support/temp_dir.hpp"
#include "terminal.hpp"
#include "text_format.hpp"

namespace tovra::cli {
namespace {

// Local time is UTC for the life of the object.
class UtcZone {
 public:
  // Saving the old zone, setting the new one and calling tzset must happen in this order. Tests
  // that compare local date texts need an object of this class alive while those texts are made.
  UtcZone() {
    // The value is copied into a string because the setenv below may overwrite or free the storage
    // that getenv points to.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "UTC", 1);
    // setenv changes only the environment; tzset makes the C library read TZ again.
    tzset();
  }
  ~UtcZone() {
    // A TZ that was set to an empty text is put back as such, which is not the same as removing
    // the variable, so the optional is tested and not the text in it.
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    // Without this call the library could keep UTC for later tests in the same process, although
    // the variable is already restored.
    tzset();
  }

 private:
  // Empty means TZ was not set when the object was made.
  std::optional<std::string> saved_;
};

TEST(TruncateToWidth, CollapsesWhiteSpaceAndCutsWithAnEllipsis) {
  const std::string sixty(60, 'x');
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
    std::string expected;
  };
  // The width covers the whole result, ellipsis included. Sixty-one letters in 60 columns keep 59
  // and the ellipsis. "abcdefgh ijklmnop" in 10 leaves nine columns, which would end in the blank,
  // so the blank goes and eight letters stay. "田中太郎" in 4 leaves three columns: one letter takes
  // two, a second would need four, so the result is only three columns wide.
  const Case cases[] = {
      {"short-unchanged", "Hello", 10, "Hello"},
      {"collapsed-even-when-short", "  a \n\t b  ", 10, "a b"},
      {"unicode-spaces", "a\xE2\x80\x83\xC2\xA0" "b\xE3\x80\x80", 10, "a b"},
      {"exactly-wide", sixty, 60, sixty},
      {"one-too-long", sixty + "y", 60, std::string(59, 'x') + "…"},
      {"blank-before-cut-dropped", "abcdefgh ijklmnop", 10, "abcdefgh…"},
      {"counts-characters-not-bytes", "ééééééééééé", 10, "ééééééééé…"},
      {"only-blanks", "   ", 5, ""},
      {"width-one", "abc", 1, "…"},
      // Terminal columns: East Asian wide letters take two, marks none.
      {"wide-letters-fit-exactly", "田中 太郎", 9, "田中 太郎"},
      {"wide-letters-cut", "田中 太郎", 5, "田中…"},
      {"never-half-a-wide-letter", "田中太郎", 4, "田…"},
      {"fullwidth-latin", "ＡＢＣ", 4, "Ａ…"},
      {"emoji", "😀😀😀", 5, "😀😀…"},
      {"marks-take-no-column", "e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301e\u0301"},
      {"a-mark-stays-with-its-letter", "e\u0301e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301…"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_to_width(c.text, c.width), c.expected) << c.name;
}

TEST(PadRight, FillsToTerminalColumns) {
  // Padding depends on columns, not on bytes or code points: "田中" fills four of the six columns
  // and gets two blanks, while the accented word fills three and gets three, whether its accent is
  // a separate mark or part of the letter.
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc   "},
      {"田中", "田中  "},
      {"e\u0301t\u00e9", "e\u0301t\u00e9   "},
      {"田中太郎", "田中太郎"},  // wider than the cell: kept whole, not padded
  };
  for (const auto& [text, padded] : cases) EXPECT_EQ(pad_right(text, 6), padded) << text;
}

TEST(FormatByteSize, StepsUpOnlyAtTheNextThousandTwentyFour) {
  // The unit is chosen from the exact byte count, before rounding. So 1048575, one byte short of a
  // megabyte, stays in KB and rounds to 1024.0. GB is the last step: 1024 times a gigabyte still
  // prints as GB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},           {512, "512 B"},          {1023, "1023 B"},
      {1024, "1.0 KB"},     {1536, "1.5 KB"},        {1048575, "1024.0 KB"},
      {5242880, "5.0 MB"},  {1073741824, "1.0 GB"},  {1099511627776ull, "1024.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_size(bytes), text) << bytes;
}

TEST(AttachmentLabels, NameAndSizeOfEveryAttachmentNotShownInline) {
  // The fifth value marks an attachment as inline, so the logo gets no label while the other two
  // keep their order. 1536 bytes divided by 1024 gives the 1.5 KB expected below.
  std::vector<AttachmentInfo> attachments = {{0, "report.pdf", "application/pdf", 1536, false, ""},
                                             {1, "logo.png", "image/png", 900, true, "logo@x"},
                                             {2, "notes.txt", "text/plain", 12, false, ""}};
  EXPECT_EQ(attachment_labels(attachments), (std::vector<std::string>{"report.pdf (1.5 KB)", "notes.txt (12 B)"}));
}

TEST(DateTexts, LocalTimeAndTheListColumnRelativeToNow) {
  UtcZone utc;
  // The current time is handed to list_date_text as an argument, so the expected texts do not
  // depend on the day the test runs.
  const std::int64_t now = 1772719620;  // 2026-03-05 14:07 UTC
  struct Case {
    const char* name;
    std::int64_t date;
    const char* list;
    const char* full;
  };
  // The list text has three forms: the time alone for the same day, day and month with the time
  // for the same year, and the bare date for other years. Times after now follow the same rule, as
  // the November row shows. One second beyond either limit both functions return an empty text.
  const Case cases[] = {
      {"earlier-today", now - 3600, "13:07", "2026-03-05 13:07"},
      {"later-today", now + 60, "14:08", "2026-03-05 14:08"},
      {"new-year-day", 1767225600, "1 Jan 00:00", "2026-01-01 00:00"},
      {"later-this-year", 1795000000, "18 Nov 11:06", "2026-11-18 11:06"},
      {"last-year", 1764460800, "2025-11-30", "2025-11-30 00:00"},
      {"epoch", 0, "1970-01-01", "1970-01-01 00:00"},
      {"before-epoch", -86400, "1969-12-31", "1969-12-31 00:00"},
      {"latest-shown", kLatestShownTime, "9999-12-30", "9999-12-30 22:00"},
      {"too-late", kLatestShownTime + 1, "", ""},
      {"too-early", kEarliestShownTime - 1, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list_date_text(c.date, now), c.list) << c.name;
    EXPECT_EQ(format_local_datetime(c.date), c.full) << c.name;
  }
}

TEST(TerminalSafe, ControlCharactersBecomeVisibleAndStayOneCharacterWide) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Escape, bell, delete and NUL turn into their visible picture characters, while C1 controls and
  // bytes that are not UTF-8 turn into U+FFFD. A lone carriage return is shown because a terminal
  // would move to the line start and write over "safe". The literals are split before "2J" because
  // a hex escape would otherwise take in the 2 as a further digit. The NUL case gives its length,
  // since a plain C string would end at that byte.
  const Case cases[] = {
      {"plain", "Grüße — ok", "Grüße — ok"},
      {"keeps-lines-and-tabs", "a\n\tb", "a\n\tb"},
      {"escape-sequence", "\x1b[2J\x1b]0;title\x07", "␛[2J␛]0;title␇"},
      {"crlf-is-a-line-break", "a\r\nb", "a\nb"},
      {"lone-cr-shown", "safe\rEVIL", "safe␍EVIL"},
      {"delete", "a\x7f", "a␡"},
      {"c1-csi", "a\xC2\x9B" "2J", "a\xEF\xBF\xBD" "2J"},
      {"stray-byte", "a\x9b" "2J", "a\xEF\xBF\xBD" "2J"},
      {"real-replacement-character-kept", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"nul", std::string("a\0b", 3), "a␀b"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal_safe(c.text), c.expected) << c.name;
}

TEST(PrintJson, KeysInByteOrderAtEveryLevelAndTwoBlankIndent) {
  std::ostringstream out;
  JsonValue value;
  // The keys are set out of order on purpose, so the sorted text cannot come from insertion order.
  // "account" is a prefix of the other two and comes first; "account_id" comes before "accounts"
  // because the underscore has a lower byte value than "s".
  value["ok"] = true;
  value["accounts"] = 1;
  value["account_id"] = "x";
  value["account"] = JsonValue{{"b", 1}, {"a", "ü"}};
  value["empty_list"] = JsonValue::array();
  value["empty_object"] = JsonValue::object();
  print_json(value, out);
  EXPECT_EQ(out.str(),
            "{\n"
            "  \"account\": {\n"
            "    \"a\": \"ü\",\n"
            "    \"b\": 1\n"
            "  },\n"
            "  \"account_id\": \"x\",\n"
            "  \"accounts\": 1,\n"
            "  \"empty_list\": [],\n"
            "  \"empty_object\": {},\n"
            "  \"ok\": true\n"
            "}\n");

  // The byte 0xff cannot occur in UTF-8. The output still ends in a newline and is still JSON,
  // with U+FFFD in place of the byte, but it loses the indent.
  std::ostringstream broken;
  print_json(JsonValue{{"text", "bad \xff byte"}}, broken);
  EXPECT_EQ(broken.str(), "{\"text\":\"bad \xEF\xBF\xBD byte\"}\n") << "falls back to the compact form";
}

TEST(PrintResult, OneLineOrAnOkObject) {
  std::ostringstream text, json;
  // The first argument selects JSON. The same sentence then becomes the "message" value instead of
  // a line of its own.
  EXPECT_TRUE(print_result(false, "Marked 2 message(s) read.", text).ok());
  EXPECT_TRUE(print_result(true, "Marked 2 message(s) read.", json).ok());
  EXPECT_EQ(text.str(), "Marked 2 message(s) read.\n");
  EXPECT_EQ(json.str(), "{\n  \"message\": \"Marked 2 message(s) read.\",\n  \"ok\": true\n}\n");
}

// Builds an envelope with the values the list shows; flags, size, recipients and preview keep
// their defaults until a test sets them. The account id is the one the MessageList fixture saves,
// so these rows find its name there.
Envelope row(std::uint32_t uid, std::string subject, MessageContact from, std::int64_t date) {
  Envelope e;
  e.account_id = "acct_1";
  e.folder = "INBOX";
  e.uid = uid;
  e.subject = std::move(subject);
  e.from = std::move(from);
  e.date = date;
  return e;
}

// Gives each list test a config directory of its own holding one account, a UTC local time and a
// fixed now. Tests load the accounts back from that directory, so the names in the rows come
// through the real store.
class MessageList : public ::testing::Test {
 protected:
  void SetUp() override {
    Account work;
    work.id = "acct_1";
    work.name = "Work account";
    work.email = "me@work.example";
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
    // account.
    ASSERT_TRUE(upsert_account(home_.config_dir(), work, std::nullopt).ok());
  }

  tovra::testing::IsolatedHome home_;
  UtcZone utc_;
  const std::int64_t now_ = 1772719620;  // 2026-03-05 14:07 UTC
};

TEST_F(MessageList, TextTableColumnsMarksAndCuts) {
  // The row gathers what the table has to tidy: runs of blanks and a line break in the subject,
  // and blanks around the sender name.
  Envelope unread = row(42, "Quarterly   report\nfinal", {"  Ann Example ", "ann@x.org"}, now_ - 60);
  unread.flagged = true;
  unread.has_attachments = true;
  // A name made only of blanks counts as no name, so the address is shown in its place. The
  // 61-letter subject is one column too long and is cut to 59 letters and the ellipsis.
  Envelope seen = row(1234567, std::string(61, 's'), {"   ", "bob@y.org"}, 1764460800);
  seen.seen = true;
  // No stored account has this id; the account column stays blank but keeps its width, so the date
  // still lines up.
  seen.account_id = "acct_gone";
  // Subject and sender come from the message itself, so their control characters must reach the
  // terminal only as visible signs.
  Envelope hostile = row(7, "Hi \x1b]0;owned\x07 there", {"Eve\x1b[31m", "eve@z.org"}, 0);
  hostile.seen = true;

  std::ostringstream out;
  EXPECT_TRUE(print_message_list(load_accounts(home_.config_dir()), false, {unread, seen, hostile}, {}, now_, out, out).ok());
  // The marks stand for unread, flagged and attachments, and a mark that does not apply leaves a
  // blank. "Work account" is twelve columns wide and is cut to nine letters and the ellipsis.
  EXPECT_EQ(out.str(),
            "●★@ 42     Work acco… 14:06               Ann Example                Quarterly report final\n"
            "    1234567            2025-11-30          bob@y.org                  " +
                std::string(59, 's') +
                "…\n"
                "    7      Work acco… 1970-01-01          Eve␛[31m                   Hi ␛]0;owned␇ there\n");
}

// A double-width sender name must not push the subject column to the right.
TEST_F(MessageList, WideNamesKeepTheColumnsInLine) {
  // The subjects are single words, which the search for the last blank below relies on.
  const std::vector<Envelope> rows = {row(1, "Latin", {"Ann Example", "ann@x.org"}, now_ - 60),
                                      row(2, "Wide", {"田中 太郎", "tanaka@x.jp"}, now_ - 60),
                                      row(3, "Cut", {"長い名前の送信者さんからのメッセージです", "long@x.jp"}, now_ - 60)};
  std::vector<std::size_t> subject_columns;
  for (const Envelope& envelope : rows) {
    const std::string line = message_list_line(envelope, "Work", now_);
    // Keeps the line up to and including its last blank, that is, all that stands before the
    // subject, and measures it in terminal columns. A byte count would differ between the rows
    // even when they line up on screen.
    subject_columns.push_back(display_width(line.substr(0, line.rfind(' ') + 1)));
  }
  EXPECT_EQ(subject_columns, (std::vector<std::size_t>{69, 69, 69}));
  // The full name has twenty wide letters, or 40 columns. Twelve of them take 24, the ellipsis
  // makes 25, and two blanks lead on to the subject. A thirteenth letter would bring it to 27 and
  // leave no gap.
  EXPECT_NE(message_list_line(rows[2], "Work", now_).find(" 長い名前の送信者さんから…  Cut"), std::string::npos);
}

TEST_F(MessageList, EmptyListSaysSoAndEndsWithKindFive) {
  std::ostringstream text;
  auto status = print_message_list(load_accounts(home_.config_dir()), false, {}, {}, now_, text, text);
  ASSERT_FALSE(status.ok());
  // The error carries a kind but no message, since the sentence for the user has already gone to
  // the stream.
  EXPECT_EQ(status.error(), (CliError{"", ErrorKind::nothing}));
  EXPECT_EQ(text.str(), "Nothing here.\n");

  std::ostringstream json;
  // With JSON an empty list is a success: the caller reads the count of 0. There is no "problems"
  // key when there are no problems.
  EXPECT_TRUE(print_message_list(load_accounts(home_.config_dir()), true, {}, {}, now_, json, json).ok());
  EXPECT_EQ(json.str(), "{\n  \"count\": 0,\n  \"messages\": [],\n  \"ok\": true\n}\n");
}

// Accounts that could not be read are said beside the rows: a line each on
// standard error in text, a `problems` list after `ok` in JSON.
TEST_F(MessageList, ProblemsAreSaidBesideTheRows) {
  const std::vector<AccountProblem> problems = {{"acct_2", "Home", "could not reach localhost:1"},
                                                {"acct_3", "Old", "Old is a POP3 account"}};
  std::ostringstream out, err;
  // Two separate streams show which text goes where. Problems do not change the outcome: without
  // rows the status is still the kind for nothing found.
  auto status = print_message_list(load_accounts(home_.config_dir()), false, {}, problems, now_, out, err);
  EXPECT_EQ(status.error().kind, ErrorKind::nothing);
  EXPECT_EQ(out.str(), "Nothing here.\n");
  EXPECT_EQ(err.str(), "Home: could not reach localhost:1\nOld: Old is a POP3 account\n");

  // In JSON the problems are part of the object, so the error stream must stay empty. The account
  // is given by its name; the id does not appear.
  std::ostringstream json, none;
  EXPECT_TRUE(print_message_list(load_accounts(home_.config_dir()), true, {}, problems, now_, json, none).ok());
  EXPECT_EQ(json.str(),
            "{\n  \"count\": 0,\n  \"messages\": [],\n  \"ok\": true,\n  \"problems\": [\n    {\n"
            "      \"account\": \"Home\",\n      \"error\": \"could not reach localhost:1\"\n    },\n    {\n"
            "      \"account\": \"Old\",\n      \"error\": \"Old is a POP3 account\"\n    }\n  ]\n}\n");
  EXPECT_EQ(none.str(), "");
}

TEST_F(MessageList, JsonRowsCarryEveryFieldUnchanged) {
  // The table would trim this name, cut this subject and show the escape as a sign; JSON must pass
  // all of it on as stored.
  Envelope e = row(9, "Subject \x1b[1m that is not cut even past sixty characters ..........................",
                   {" Ann ", "ann@x.org"}, 1767225600);
  e.to = {{"Bob", "bob@y.org"}, {"", "c@z.org"}};
  e.size = 2048;
  e.answered = true;
  e.preview = "first line";
  e.thread_id = "t1";
  std::ostringstream out;
  EXPECT_TRUE(print_message_list(load_accounts(home_.config_dir()), true, {e}, {}, now_, out, out).ok());
  // The order of the keys here does not matter, because dump sorts them. The extra braces around
  // the row make "messages" a list with one element. "date_iso" is a local time and relies on the
  // fixture's UTC zone.
  JsonValue expected = {
      {"count", 1},
      {"ok", true},
      {"messages",
       {{{"account", "Work account"},
         {"account_id", "acct_1"},
         {"answered", true},
         {"date", 1767225600},
         {"date_iso", "2026-01-01 00:00"},
         {"flagged", false},
         {"folder", "INBOX"},
         {"from", {{"address", "ann@x.org"}, {"name", " Ann "}}},
         {"has_attachments", false},
         {"preview", "first line"},
         {"seen", false},
         {"size", 2048},
         {"subject", e.subject},
         {"thread_id", "t1"},
         {"to", {{{"address", "bob@y.org"}, {"name", "Bob"}}, {{"address", "c@z.org"}, {"name", ""}}}},
         {"to_more", 0},
         {"uid", 9}}}}};
  EXPECT_EQ(out.str(), expected.dump(2) + "\n");
}

TEST(JsonBuilders, OutboxEntriesShowWhatTheUserNeedsAndNoMore) {
  Queued q;
  q.id = "out_1_0001";
  q.account_id = "acct_1";
  q.account_name = "Work";
  q.subject = "Hello";
  q.to = {"a@x.org", "b@y.org"};
  q.queued_at = 100;
  q.attempts = 2;
  q.last_error = "timed out";
  // This value and the account id are set but missing from the expected text, so the exact
  // comparison proves that they are left out.
  q.next_attempt_at = 500;
  q.stalled = false;
  q.automatic = true;
  EXPECT_EQ(outbox_entries_to_json({q}).dump(),
            R"([{"account":"Work","attempts":2,"automatic":true,"id":"out_1_0001","last_error":"timed out",)"
            R"("queued_at":100,"stalled":false,"subject":"Hello","to":["a@x.org","b@y.org"]}])");
  JsonValue object = JsonValue::object();
  AttachmentInfo logo{1, "logo.png", "image/png", 2048, true, "logo@x"};
  // The list is added to the given object under the key "attachments". Inline files are included
  // here, unlike in attachment_labels, and carry their content id.
  attachments_to_json(object, {logo});
  EXPECT_EQ(object["attachments"].dump(),
            R"([{"content_id":"logo@x","index":1,"inline":true,"mime":"image/png","name":"logo.png","size":2048}])");
}

// The list's JSON written straight to text must be the very text print_json
// makes of the same rows as values; text that is not UTF-8 is left to
// print_json's compact fall-back.
TEST(MessageListJson, WrittenTextIsWhatTheValueWouldPrint) {
  // The rows contain "date_iso", which is made in local time.
  const UtcZone utc;
  // Unknown ids give an empty name, and the known name contains quotes, so the writer has to
  // escape account names too.
  const auto name_of = [](const std::string& id) { return id == "acct_1" ? std::string("Work \"main\"") : std::string(); };
  Envelope plain = row(1, "Hello", {"Ann", "ann@x.org"}, 1767225600);
  Envelope escapes = row(4294967295u, "tab\there \"quoted\" back\\slash \x01\x1f\b\f\r\n end", {"", ""}, 0);
  escapes.preview = "Grüße — 日本語 🎉";
  escapes.to = {{"Bob \"B\"", "bob@y.org"}, {"", "c@z.org"}, {"Ünal", "u@z.org"}};
  escapes.size = 4294967295u;
  escapes.seen = escapes.flagged = escapes.answered = escapes.has_attachments = true;
  Envelope other_account = row(3, "", {"", "x@y.org"}, -86400);
  other_account.account_id = "acct_unknown";
  other_account.thread_id = "t\u00e9";
  // Used after a plain row below, so the bad byte turns up only when a row that could be written
  // has already been handled.
  Envelope broken = row(5, "bad \xff byte", {"", "a@b.org"}, 10);

  // Far more than one piece of the streamed text.
  std::vector<Envelope> window;
  // Even positions get the row with escapes and odd ones the plain row, so both kinds are spread
  // over the whole length.
  for (int n = 0; n < 2'000; ++n) window.push_back(n % 2 ? plain : escapes);

  struct Case {
    const char* name;
    std::vector<Envelope> rows;
    bool written;
  };
  const Case cases[] = {
      {"a window of thousands", window, true},
      {"no rows", {}, true},
      {"one plain row", {plain}, true},
      {"escapes, non-ASCII, several recipients, largest numbers", {escapes}, true},
      {"several rows, an account without a name", {plain, escapes, other_account}, true},
      {"a byte that is not UTF-8", {plain, broken}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string written;
    std::ostringstream streamed;
    // The result says whether the rows could be written. The string and the stream form must agree
    // on that and on the text.
    ASSERT_EQ(write_message_list_json(written, c.rows, name_of), c.written);
    ASSERT_EQ(write_message_list_json(streamed, c.rows, name_of), c.written);
    EXPECT_EQ(streamed.str(), written);
    if (!c.written) {
      // On refusal neither form may have put out anything, not even the good first row; otherwise
      // the text from the fall-back would follow half a list.
      EXPECT_EQ(written, "");
      continue;
    }
    std::ostringstream printed;
    // The expected text comes from print_json itself, so a change of its layout has to be made in
    // the direct writer as well.
    print_json(message_list_value(c.rows, name_of), printed);
    EXPECT_EQ(written, printed.str());
  }
}

}  // namespace
}  // namespace tovra::cli
