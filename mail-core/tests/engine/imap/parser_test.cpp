// The response parser, case by case, from transcripts of real servers.

#include "engine/imap/parser.hpp"

#include <gtest/gtest.h>

namespace tovra::imap {
namespace {

// Expects the bytes to be exactly one response: an error, an incomplete response or bytes left
// over each fail the test. The function returns a value, so the fatal ASSERT macros cannot be used
// here; it records a failure and hands back an empty OtherData instead.
Response parse_one(std::string_view bytes) {
  ResponseParser parser;
  parser.feed(bytes);
  Result<std::optional<Response>> next = parser.next();
  EXPECT_TRUE(next.ok()) << (next.ok() ? "" : next.error());
  // The order matters: the optional inside the result may be looked at only once the result is
  // known to be ok.
  if (!next.ok() || !*next) {
    ADD_FAILURE() << "no whole response in: " << bytes;
    return OtherData{};
  }
  EXPECT_EQ(parser.pending(), 0u);
  return std::move(**next);
}

// Picks the expected alternative out of the parsed response. A wrong kind is recorded as a failure
// and a default T is returned, so T must be default constructible and the caller's own
// expectations still run, usually adding failures of their own.
template <class T>
T parse_as(std::string_view bytes) {
  Response response = parse_one(bytes);
  const T* value = std::get_if<T>(&response);
  if (!value) {
    ADD_FAILURE() << "wrong response kind for: " << bytes;
    return T{};
  }
  // The pointer refers into the local response, so the value is copied out before that goes away.
  return *value;
}

// An empty `tag` stands for an untagged or greeting line. An empty `code` means that no bracketed
// code is expected, and an empty `argument` that the code has none, as with ALERT.
struct StatusCase {
  const char* name;
  const char* bytes;
  const char* tag;
  Condition condition;
  const char* code;
  const char* argument;
  const char* text;
};

class StatusResponses : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusResponses, ParseIntoTagConditionCodeAndText) {
  const StatusCase& c = GetParam();
  StatusResponse status = parse_as<StatusResponse>(c.bytes);
  EXPECT_EQ(status.tag, c.tag);
  EXPECT_EQ(status.condition, c.condition);
  // A missing code is compared as an empty string, so rows with and without a code share the same
  // checks.
  EXPECT_EQ(status.code ? status.code->name : "", c.code);
  EXPECT_EQ(status.code ? status.code->argument : "", c.argument);
  EXPECT_EQ(status.text, c.text);
}

// The code ends at its closing bracket and is split at the first space: UIDVALIDITY 3857529045
// gives a name and an argument, while a parenthesised list stays whole as one argument. The last
// row shows that conditions match in either case and that the code name is folded to upper case,
// read-write becoming READ-WRITE.
INSTANTIATE_TEST_SUITE_P(
    Transcripts, StatusResponses,
    ::testing::Values(
        StatusCase{"tagged_ok_alert", "a1 OK [ALERT] System shutdown in 10 minutes\r\n", "a1", Condition::ok,
                   "ALERT", "", "System shutdown in 10 minutes"},
        StatusCase{"tagged_no_authenticationfailed", "a2 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n",
                   "a2", Condition::no, "AUTHENTICATIONFAILED", "", "Authentication failed."},
        StatusCase{"tagged_bad_without_text", "a3 BAD\r\n", "a3", Condition::bad, "", "", ""},
        StatusCase{"greeting_with_capability_code",
                   "* OK [CAPABILITY IMAP4rev1 SASL-IR STARTTLS AUTH=PLAIN] Dovecot ready.\r\n", "", Condition::ok,
                   "CAPABILITY", "IMAP4rev1 SASL-IR STARTTLS AUTH=PLAIN", "Dovecot ready."},
        StatusCase{"untagged_uidvalidity", "* OK [UIDVALIDITY 3857529045] UIDs valid\r\n", "", Condition::ok,
                   "UIDVALIDITY", "3857529045", "UIDs valid"},
        StatusCase{"permanentflags_with_brackets_inside",
                   "* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft \\*)] Flags permitted.\r\n",
                   "", Condition::ok, "PERMANENTFLAGS", "(\\Answered \\Flagged \\Deleted \\Seen \\Draft \\*)",
                   "Flags permitted."},
        StatusCase{"bye_maintenance", "* BYE Server shutting down for maintenance\r\n", "", Condition::bye, "", "",
                   "Server shutting down for maintenance"},
        StatusCase{"preauth", "* PREAUTH IMAP4rev1 server logged in as Smith\r\n", "", Condition::preauth, "", "",
                   "IMAP4rev1 server logged in as Smith"},
        StatusCase{"lower_case_condition", "a9 ok [read-write] Select completed\r\n", "a9", Condition::ok,
                   "READ-WRITE", "", "Select completed"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Responses, ContinuationCarriesItsText) {
  EXPECT_EQ(parse_as<Continuation>("+ Ready for literal data\r\n").text, "Ready for literal data");
  // A bare plus sign with no space after it is still a continuation, with empty text.
  EXPECT_EQ(parse_as<Continuation>("+\r\n").text, "");
  // Base64 challenges are passed on undecoded.
  EXPECT_EQ(parse_as<Continuation>("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n").text, "eyJzdGF0dXMiOiI0MDEifQ==");
}

TEST(Responses, CapabilityListsEveryName) {
  CapabilityData data = parse_as<CapabilityData>(
      "* CAPABILITY IMAP4rev1 LITERAL+ SASL-IR LOGIN-REFERRALS ID ENABLE IDLE STARTTLS AUTH=PLAIN\r\n");
  // Comparing whole vectors checks order and count too. Names such as LITERAL+ and AUTH=PLAIN must
  // stay in one piece, with their punctuation.
  EXPECT_EQ(data.capabilities, (std::vector<std::string>{"IMAP4rev1", "LITERAL+", "SASL-IR", "LOGIN-REFERRALS",
                                                         "ID", "ENABLE", "IDLE", "STARTTLS", "AUTH=PLAIN"}));
}

struct ListCase {
  const char* name;
  const char* bytes;
  std::vector<std::string> attributes;
  // No value stands for NIL, a server without a hierarchy delimiter, which is different from an
  // empty string.
  std::optional<std::string> delimiter;
  std::string mailbox;
};

class ListResponses : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListResponses, ParseAttributesDelimiterAndName) {
  const ListCase& c = GetParam();
  ListData data = parse_as<ListData>(c.bytes);
  EXPECT_EQ(data.attributes, c.attributes);
  EXPECT_EQ(data.delimiter, c.delimiter);
  EXPECT_EQ(data.name, c.mailbox);
}

// The name may arrive as an atom, a quoted string or a literal, and all three must give the same
// plain text. A literal's size counts bytes after the line end: {12} covers say "hi" now, quotes
// and spaces included. Inside quotes a doubled backslash on the wire stands for one, while in the
// atom Public\Stuff the single backslash is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Transcripts, ListResponses,
    ::testing::Values(
        ListCase{"untagged_list_inbox_atom", "* LIST (\\HasNoChildren) \"/\" INBOX\r\n", {"\\HasNoChildren"}, "/",
                 "INBOX"},
        ListCase{"untagged_list_inbox_literal", "* LIST () \"/\" {5}\r\nINBOX\r\n", {}, "/", "INBOX"},
        ListCase{"special_use_quoted_name", "* LIST (\\HasNoChildren \\Sent) \"/\" \"Sent Items\"\r\n",
                 {"\\HasNoChildren", "\\Sent"}, "/", "Sent Items"},
        ListCase{"nil_delimiter", "* LIST (\\Noselect) NIL \"\"\r\n", {"\\Noselect"}, std::nullopt, ""},
        ListCase{"escaped_backslash_delimiter", "* LIST () \"\\\\\" Public\\Stuff\r\n", {}, "\\",
                 "Public\\Stuff"},
        ListCase{"gmail_brackets_in_name", "* LIST (\\All \\HasNoChildren) \"/\" \"[Gmail]/All Mail\"\r\n",
                 {"\\All", "\\HasNoChildren"}, "/", "[Gmail]/All Mail"},
        ListCase{"name_literal_with_quote_and_space",
                 "* LIST (\\HasNoChildren) \".\" {12}\r\nsay \"hi\" now\r\n", {"\\HasNoChildren"}, ".",
                 "say \"hi\" now"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Responses, StatusDataNamesItsCounters) {
  StatusData data = parse_as<StatusData>("* STATUS \"Sent Items\" (MESSAGES 231 UIDNEXT 44292 UNSEEN 3)\r\n");
  EXPECT_EQ(data.mailbox, "Sent Items");
  EXPECT_EQ(data.messages, 231u);
  EXPECT_EQ(data.uid_next, 44292u);
  EXPECT_EQ(data.unseen, 3u);
  // A counter the server did not send stays without a value, so it cannot be mistaken for zero.
  EXPECT_FALSE(data.uid_validity.has_value());
}

// Servers that send the name as it is (GNU Mailutils imap4d, spaces and all)
// are read up to the last '(' of the line; a line that still cannot be read
// is passed over as data not read, and the parser goes on.
struct LenientStatusCase {
  const char* name;
  const char* bytes;
  // The name is expected in the server's form: R&AOk-unions 2026 is not decoded by the parser.
  std::optional<std::string> mailbox;  // none: passed over as unread STATUS data
  // No value means the counter was not in the reply, as with UNSEEN in the literal_name row. These
  // are not compared when `mailbox` is empty.
  std::optional<std::uint64_t> messages, unseen;
};

class LenientStatus : public ::testing::TestWithParam<LenientStatusCase> {};

TEST_P(LenientStatus, ReadsTheCountsOrPassesTheLineOver) {
  const LenientStatusCase& c = GetParam();
  ResponseParser parser;
  // A second, ordinary reply follows in the same input, so the test can tell whether the parser
  // consumed exactly the odd line, no more and no less.
  parser.feed(std::string(c.bytes) + "a1 OK done\r\n");
  Result<std::optional<Response>> first = parser.next();
  // The assertion can fail in two ways, with an error or with no whole response yet, and error()
  // is asked for only in the first.
  ASSERT_TRUE(first.ok() && *first) << (first.ok() ? "incomplete" : first.error());
  if (c.mailbox) {
    const auto* data = std::get_if<StatusData>(&**first);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mailbox, *c.mailbox);
    EXPECT_EQ(data->messages, c.messages);
    EXPECT_EQ(data->unseen, c.unseen);
  } else {
    const auto* other = std::get_if<OtherData>(&**first);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->name, "STATUS");
  }
  Result<std::optional<Response>> after = parser.next();
  ASSERT_TRUE(after.ok() && *after) << "the line after it is read";
  // std::get throws if the alternative is another one, so a misread second line fails the test
  // here as well.
  EXPECT_EQ(std::get<StatusResponse>(**after).tag, "a1");
}

// Taking the last parenthesis is what keeps Trips (old) whole: the first one would end the name at
// Trips and leave old to be read as a counter. The last four rows have no readable name and counts
// together, so they must come out as OtherData instead of an error, which would end the session's
// parsing.
INSTANTIATE_TEST_SUITE_P(
    Servers, LenientStatus,
    ::testing::Values(
        LenientStatusCase{"quoted_name", "* STATUS \"Old Mail\" (MESSAGES 2 UNSEEN 1)\r\n", "Old Mail", 2, 1},
        LenientStatusCase{"atom_name", "* STATUS INBOX (MESSAGES 7 UNSEEN 0)\r\n", "INBOX", 7, 0},
        LenientStatusCase{"literal_name", "* STATUS {8}\r\nOld Mail (MESSAGES 4)\r\n", "Old Mail", 4, std::nullopt},
        LenientStatusCase{"unquoted_name_with_a_space", "* STATUS Old Mail (MESSAGES 2 UNSEEN 2)\r\n", "Old Mail", 2,
                          2},
        LenientStatusCase{"unquoted_modified_utf7_with_a_space",
                          "* STATUS R&AOk-unions 2026 (MESSAGES 0 UNSEEN 0)\r\n", "R&AOk-unions 2026", 0, 0},
        LenientStatusCase{"unquoted_name_holding_a_parenthesis", "* STATUS Trips (old) (MESSAGES 5 UNSEEN 3)\r\n",
                          "Trips (old)", 5, 3},
        LenientStatusCase{"no_counts_list", "* STATUS Old Mail\r\n", std::nullopt, std::nullopt, std::nullopt},
        LenientStatusCase{"count_that_is_no_number", "* STATUS Old Mail (MESSAGES many)\r\n", std::nullopt,
                          std::nullopt, std::nullopt},
        LenientStatusCase{"unclosed_counts", "* STATUS INBOX (MESSAGES 3\r\n", std::nullopt, std::nullopt,
                          std::nullopt},
        LenientStatusCase{"no_name", "* STATUS (MESSAGES 3)\r\n", std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Responses, SelectDataArrivesAsCountsAndCodes) {
  CountData exists = parse_as<CountData>("* 172 EXISTS\r\n");
  EXPECT_EQ(exists.kind, CountData::Kind::exists);
  EXPECT_EQ(exists.number, 172u);
  EXPECT_EQ(parse_as<CountData>("* 1 RECENT\r\n").kind, CountData::Kind::recent);
  EXPECT_EQ(parse_as<CountData>("* 44 EXPUNGE\r\n").kind, CountData::Kind::expunge);
  FlagsData flags = parse_as<FlagsData>("* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n");
  EXPECT_EQ(flags.flags.size(), 5u);
  StatusResponse next = parse_as<StatusResponse>("* OK [UIDNEXT 4392] Predicted next UID\r\n");
  // The code's argument is kept as text, and number() turns it into a value on request.
  EXPECT_EQ(next.code->number(), 4392u);
}

// An empty result is a valid answer with no numbers, not an incomplete line. The trailing MODSEQ
// group must not add its value to the list of matches.
TEST(Responses, SearchListsNumbers) {
  EXPECT_EQ(parse_as<SearchData>("* SEARCH 2 84 882\r\n").numbers, (std::vector<std::uint32_t>{2, 84, 882}));
  EXPECT_TRUE(parse_as<SearchData>("* SEARCH\r\n").numbers.empty());
  EXPECT_EQ(parse_as<SearchData>("* SEARCH 5 7 (MODSEQ 917162500)\r\n").numbers,
            (std::vector<std::uint32_t>{5, 7}));
}

TEST(Responses, FetchWithLiteralBody) {
  const std::string header = "Subject: Hi\r\nFrom: a@b.test\r\n\r\n";
  // The literal's size is taken from the string itself, here 31 bytes, so the header can be edited
  // without the count going wrong. Its blank line and line ends belong to the data and must not
  // end the response.
  std::string bytes = "* 12 FETCH (UID 4827313 FLAGS (\\Seen $Forwarded) INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" "
                      "RFC822.SIZE 4286 BODY[HEADER.FIELDS (SUBJECT FROM)] {" +
                      std::to_string(header.size()) + "}\r\n" + header + ")\r\n";
  FetchData fetch = parse_as<FetchData>(bytes);
  EXPECT_EQ(fetch.sequence, 12u);
  EXPECT_EQ(fetch.uid, 4827313u);
  EXPECT_EQ(fetch.flags, (std::vector<std::string>{"\\Seen", "$Forwarded"}));
  EXPECT_EQ(fetch.internal_date, "17-Jul-1996 02:44:25 -0700");
  EXPECT_EQ(fetch.rfc822_size, 4286u);
  ASSERT_EQ(fetch.bodies.size(), 1u);
  EXPECT_EQ(fetch.bodies[0].item, "BODY");
  EXPECT_EQ(fetch.bodies[0].section, "HEADER.FIELDS (SUBJECT FROM)");
  EXPECT_EQ(fetch.bodies[0].data, header);
  // Only a body with an empty section counts as the whole message, and this one asks for header
  // fields.
  EXPECT_EQ(fetch.whole_message(), nullptr);
}

// Items that are not read still have to be skipped with their nesting balanced, or the parser
// would lose its place before BODY[]. UID comes after the literal to show that item parsing
// carries on behind it.
TEST(Responses, FetchWholeMessageSkipsWhatItDoesNotRead) {
  std::string bytes =
      "* 3 FETCH (MODSEQ (12) ENVELOPE (\"date\" \"subj\" ((NIL NIL \"a\" \"b.test\")) NIL NIL NIL NIL NIL NIL "
      "\"<id@x>\") BODY[] {4}\r\nabcd UID 9 BODY[1]<0> NIL)\r\n";
  FetchData fetch = parse_as<FetchData>(bytes);
  EXPECT_EQ(fetch.uid, 9u);
  ASSERT_NE(fetch.whole_message(), nullptr);
  EXPECT_EQ(*fetch.whole_message(), "abcd");
  ASSERT_EQ(fetch.bodies.size(), 2u);
  // The <0> after the section is read as the origin, and NIL leaves the data without a value,
  // which differs from an empty body.
  EXPECT_EQ(fetch.bodies[1].origin, 0u);
  EXPECT_FALSE(fetch.bodies[1].data.has_value());
}

TEST(Responses, UnknownUntaggedDataIsNamedNotRead) {
  EXPECT_EQ(parse_as<OtherData>("* NAMESPACE ((\"\" \"/\")) NIL NIL\r\n").name, "NAMESPACE");
  EXPECT_EQ(parse_as<OtherData>("* ID (\"name\" \"Dovecot\")\r\n").name, "ID");
}

// Feeding single bytes puts a break at each possible place, including inside the literal's size,
// between CR and LF and within the literal. The {12} covers hello, CR LF and world, so the line
// end in the middle is data.
TEST(Parser, IncompleteInputResumesAtEveryByte) {
  const std::string transcript =
      "* 1 FETCH (UID 7 BODY[] {12}\r\nhello\r\nworld)\r\n* SEARCH 1 2\r\na5 OK done\r\n";
  ResponseParser parser;
  std::vector<Response> responses;
  for (char byte : transcript) {
    // The view points at a loop variable that lives for one pass only, so the parser has to keep
    // its own copy of what it is fed.
    parser.feed(std::string_view(&byte, 1));
    for (;;) {
      Result<std::optional<Response>> next = parser.next();
      ASSERT_TRUE(next.ok()) << next.error();
      // An ok result with nothing in it means that more bytes are needed; it is not an error.
      if (!*next) break;
      responses.push_back(std::move(**next));
    }
  }
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(*std::get<FetchData>(responses[0]).whole_message(), "hello\r\nworld");
  EXPECT_EQ(std::get<SearchData>(responses[1]).numbers.size(), 2u);
  EXPECT_EQ(std::get<StatusResponse>(responses[2]).tag, "a5");
  EXPECT_EQ(parser.pending(), 0u);
}

TEST(Parser, LiteralThatLooksLikeALineEndIsNotCutShort) {
  // The literal holds "}\r\n" and what looks like a tagged reply.
  std::string body = "x}\r\na1 OK fake\r\n";
  std::string bytes = "* 1 FETCH (BODY[] {" + std::to_string(body.size()) + "}\r\n" + body + ")\r\n";
  FetchData fetch = parse_as<FetchData>(bytes);
  EXPECT_EQ(*fetch.whole_message(), body);
}

struct RefusedCase {
  const char* name;
  std::string bytes;
  ParserLimits limits;
  // Only a part of the message is matched, so the rest of the wording may change freely.
  const char* error_part;
};

class RefusedInput : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedInput, FailsAndStaysFailed) {
  const RefusedCase& c = GetParam();
  ResponseParser parser(c.limits);
  parser.feed(c.bytes);
  Result<std::optional<Response>> next = parser.next();
  ASSERT_FALSE(next.ok());
  EXPECT_NE(next.error().find(c.error_part), std::string::npos) << next.error();
  // A well-formed line after the failure must be refused too: once its place in the stream is
  // lost, the parser cannot know where the next response begins.
  parser.feed("a1 OK fine\r\n");
  EXPECT_FALSE(parser.next().ok());
}

// Limits low enough for short rows to cross them: a literal of 1025 against 1024, and an
// unfinished line of 305 bytes against 256.
ParserLimits small_limits() {
  ParserLimits limits;
  limits.max_literal = 1024;
  limits.max_line = 256;
  limits.max_depth = 4;
  return limits;
}

// The rows sit at or beyond an edge. 4294967296 is one more than 32 bits can hold, and the
// 23-digit literal size exceeds 64 bits, so it must be reported as over the limit instead of
// wrapping round to a small number. The endless line has no line end at all, so its length has to
// be checked while it is still incomplete.
INSTANTIATE_TEST_SUITE_P(
    Limits, RefusedInput,
    ::testing::Values(
        // Refused as soon as the size is read: nothing is waited for or allocated.
        RefusedCase{"oversized_literal", "* 1 FETCH (BODY[] {1025}\r\n", small_limits(), "literal over the limit"},
        RefusedCase{"literal_size_overflowing_64_bits", "* 1 FETCH (BODY[] {99999999999999999999999}\r\n",
                    ParserLimits{}, "literal over the limit"},
        RefusedCase{"too_deep_nesting", "* 1 FETCH (BODYSTRUCTURE (((((\"a\")))))))\r\n", small_limits(),
                    "nested deeper than 4"},
        RefusedCase{"endless_line", "* OK " + std::string(300, 'x'), small_limits(), "longer than 256"},
        RefusedCase{"garbage", "\x01\x02 hello\r\n", ParserLimits{}, "unreadable server response"},
        RefusedCase{"unterminated_quoted", "* LIST () \"/ INBOX\r\n", ParserLimits{}, "unreadable server response"},
        RefusedCase{"uid_beyond_32_bits", "* 1 FETCH (UID 4294967296)\r\n", ParserLimits{}, "32-bit"},
        RefusedCase{"unknown_condition", "a1 MAYBE done\r\n", ParserLimits{}, "OK, NO, BAD"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tovra::imap
