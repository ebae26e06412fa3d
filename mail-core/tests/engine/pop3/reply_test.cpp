/*
 * Checks the text side of the POP3 client with plain strings, no server involved. A reply is read
 * in stages: parse_status_line takes off the +OK or -ERR marker, net::split_response_code cuts a
 * leading bracketed code from the error text, and server_state_code turns that code into a state.
 * Listings take another path: parse_listing and parse_uidl read the lines, and assign_uidls joins
 * the two results by message number. The tests share no state, and most of them are tables whose
 * row name is printed when a row fails.
 */
#include "engine/pop3/reply.hpp"

#include <gtest/gtest.h>

namespace tovra::pop3 {
namespace {

struct StatusCase {
  const char* name;
  const char* line;
  bool ok;
  const char* text;
};

TEST(Pop3StatusLine, Table) {
  // A line that is neither +OK nor -ERR fails with its own text, leading space included, but one
  // of nothing but whitespace reads as a closed connection, like the empty string. A bare -ERR
  // gives an empty error, so success has to be read from ok() and not from the error text.
  const StatusCase cases[] = {
      {"ok-with-text", "+OK 2 messages\r\n", true, "2 messages"},
      {"ok-bare", "+OK\r\n", true, ""},
      {"ok-spaces-trimmed", "+OK   hello  \r\n", true, "hello"},
      {"ok-no-line-end", "+OK ready", true, "ready"},
      {"err-with-text", "-ERR [AUTH] Authentication failed.\r\n", false, "[AUTH] Authentication failed."},
      {"err-bare", "-ERR\r\n", false, ""},
      {"err-bare-trailing-space", "-ERR   \r\n", false, ""},
      {"other-line", "* hello\r\n", false, "* hello"},
      {"leading-space-is-other", " +OK\r\n", false, " +OK"},
      {"end-of-stream", "", false, "the server closed the connection"},
      {"blank-line", "  \r\n", false, "the server closed the connection"},
  };
  for (const StatusCase& c : cases) {
    Result<std::string> parsed = parse_status_line(c.line);
    EXPECT_EQ(parsed.ok(), c.ok) << c.name;
    // The text column holds the value of a good reply and the error of a bad one.
    EXPECT_EQ(parsed.ok() ? parsed.value() : parsed.error(), c.text) << c.name;
  }
}

struct CodeCase {
  const char* name;
  const char* error;  // the text after "-ERR"
  const char* code;
  const char* text;
  // No value means the code says nothing about the server's own state. AUTH is such a code: it is
  // split off, but maps to nothing.
  std::optional<net::ServerState> state;
};

TEST(Pop3ResponseCode, SplitAndTold) {
  using net::ServerState;
  // A slash starts a deeper level, so IN-USE/MAILDROP still counts as in use, while IN-USER shares
  // just the letters and must not match. Codes come out in upper case. A bracket that is unclosed
  // or not at the start leaves the whole text untouched with an empty code.
  const CodeCase cases[] = {
      {"in-use", "[IN-USE] Mailbox locked", "IN-USE", "Mailbox locked", ServerState::in_use},
      {"in-use-lower-case", "[in-use] locked", "IN-USE", "locked", ServerState::in_use},
      {"in-use-deeper", "[IN-USE/MAILDROP] locked", "IN-USE/MAILDROP", "locked", ServerState::in_use},
      {"login-delay", "[LOGIN-DELAY] wait", "LOGIN-DELAY", "wait", ServerState::login_delay},
      {"sys-temp", "[SYS/TEMP] later", "SYS/TEMP", "later", ServerState::temporary_failure},
      {"sys-temp-no-text", "[SYS/TEMP]", "SYS/TEMP", "", ServerState::temporary_failure},
      {"sys-perm", "[SYS/PERM] disabled", "SYS/PERM", "disabled", ServerState::permanent_failure},
      {"auth", "[AUTH] Authentication failed.", "AUTH", "Authentication failed.", std::nullopt},
      {"no-code", "Invalid password", "", "Invalid password", std::nullopt},
      {"in-use-not-leading", "Mailbox [IN-USE]", "", "Mailbox [IN-USE]", std::nullopt},
      {"unclosed", "[IN-USE locked", "", "[IN-USE locked", std::nullopt},
      {"in-use-prefix-only", "[IN-USER] x", "IN-USER", "x", std::nullopt},
      {"empty", "", "", "", std::nullopt},
  };
  for (const CodeCase& c : cases) {
    net::CodedText coded = net::split_response_code(c.error);
    EXPECT_EQ(coded, (net::CodedText{c.code, c.text})) << c.name;
    EXPECT_EQ(server_state_code(coded.code), c.state) << c.name;
  }
}

TEST(Pop3MultilineLine, UnstuffsAndEnds) {
  // No value marks the end of a multi-line reply. It must stay distinct from the empty string
  // below, which is a blank line inside the reply.
  EXPECT_EQ(unstuff_line(".\r\n"), std::nullopt);
  EXPECT_EQ(unstuff_line(".\n"), std::nullopt);
  // One leading dot is removed when more follows it, so two dots become one and ".x" becomes "x".
  EXPECT_EQ(unstuff_line("..\r\n"), std::optional<std::string_view>("."));
  EXPECT_EQ(unstuff_line("..hidden\r\n"), std::optional<std::string_view>(".hidden"));
  EXPECT_EQ(unstuff_line(".x\r\n"), std::optional<std::string_view>("x"));
  EXPECT_EQ(unstuff_line("plain\r\n"), std::optional<std::string_view>("plain"));
  EXPECT_EQ(unstuff_line("\r\n"), std::optional<std::string_view>(""));
  EXPECT_EQ(unstuff_line("bare lf\n"), std::optional<std::string_view>("bare lf"));
}

TEST(Pop3Listing, KeepsOrderAndSkipsWhatDoesNotParse) {
  // Message numbers are 32-bit: 4294967296 is one too many and its line is dropped. Sizes are
  // 64-bit, so 18446744073709551615, the largest, is kept, and the extra word after it is ignored.
  // A missing or negative size drops the line, while a plus sign before the number is accepted.
  std::string body =
      "1 120\r\n"
      "+2 300\r\n"
      "junk line\r\n"
      "3\r\n"
      "4 -5\r\n"
      "4294967296 10\r\n"
      "7 18446744073709551615 extra\r\n"
      "\r\n"
      "5 99\r\n";
  std::vector<ListingEntry> expected = {{1, 120, ""}, {2, 300, ""}, {7, 18446744073709551615ull, ""}, {5, 99, ""}};
  EXPECT_EQ(parse_listing(body), expected);
  EXPECT_TRUE(parse_listing("").empty());
}

TEST(Pop3Listing, UidsFromUidlElseNumbers) {
  // "2" has no id and "x" is no number, so both lines are dropped; of "abc def" the first word is
  // the id.
  std::map<std::uint32_t, std::string> ids = parse_uidl("1 000000017a1b2c3d\r\n2\r\nx y\r\n3 abc def\r\n");
  EXPECT_EQ(ids, (std::map<std::uint32_t, std::string>{{1, "000000017a1b2c3d"}, {3, "abc"}}));

  std::vector<ListingEntry> entries = parse_listing("1 10\r\n2 20\r\n3 30\r\n");
  assign_uidls(entries, ids);
  EXPECT_EQ(entries[0].uidl, "000000017a1b2c3d");
  EXPECT_EQ(entries[1].uidl, "") << "no id from the server: the fetch makes one from the headers";
  EXPECT_EQ(entries[2].uidl, "abc");
}

TEST(Pop3Listing, HeaderDigestIdsFollowTheHeadersOnly) {
  const std::string headers = "From: a@example.test\r\nSubject: Hello\r\n  folded on\r\nMessage-ID: <1@x>\r\n\r\n";
  const std::string id = header_digest_id(headers);
  EXPECT_TRUE(id.starts_with("hdr-")) << id;
  // The prefix takes 4 characters and the digest 64.
  EXPECT_EQ(id.size(), 4u + 64u);
  struct Case {
    const char* name;
    std::string message;
    bool same;
  };
  // Rows marked true differ from the first headers in ways that must not change the id: body, line
  // endings, and Status or X-Status fields with their folded lines. The false rows change a field
  // or its folded part.
  const Case cases[] = {
      {"whole-message", headers + "The body.\r\n", true},
      {"bare-line-feeds", "From: a@example.test\nSubject: Hello\n  folded on\nMessage-ID: <1@x>\n\nBody\n", true},
      {"status-added-on-read", "Status: RO\r\n" + headers, true},
      {"folded-status", "From: a@example.test\r\nX-Status: A\r\n F\r\nSubject: Hello\r\n  folded on\r\n"
                        "Message-ID: <1@x>\r\n\r\n", true},
      {"another-message-id", "From: a@example.test\r\nSubject: Hello\r\n  folded on\r\nMessage-ID: <2@x>\r\n\r\n", false},
      {"another-fold", "From: a@example.test\r\nSubject: Hello\r\n  folded off\r\nMessage-ID: <1@x>\r\n\r\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(header_digest_id(c.message) == id, c.same) << c.name;
  // Nothing to tell messages apart by: no id rather than one shared by all.
  EXPECT_EQ(header_digest_id("\r\nbody only\r\n"), "");
  EXPECT_EQ(header_digest_id(""), "");
}

TEST(Pop3Xoauth2, InitialResponse) {
  // base64("user=a@b\x01auth=Bearer tok\x01\x01")
  EXPECT_EQ(xoauth2_initial_response("a@b", "tok"), "dXNlcj1hQGIBYXV0aD1CZWFyZXIgdG9rAQE=");
}

TEST(Pop3Text, InvalidUtf8BecomesReplacement) {
  EXPECT_EQ(decode_utf8_lossy("1 abc\r\n"), "1 abc\r\n");
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xFF escape.
  EXPECT_EQ(decode_utf8_lossy("1 a\xFF" "b\r\n"), "1 a\xEF\xBF\xBD" "b\r\n");
  // The first two bytes form a valid character and are kept; the last one starts a sequence that
  // never finishes and becomes one replacement character.
  EXPECT_EQ(decode_utf8_lossy("\xC3\xA9\xC3"), "\xC3\xA9\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tovra::pop3
