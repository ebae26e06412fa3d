/*
 * Tests the pieces of the SMTP protocol that need no connection: reading replies line by line,
 * picking extensions out of an EHLO reply, preparing message data, checking addresses and encoding
 * sign-in data. Each is called directly with literal input and compared with its exact result.
 * Only the reply reader keeps state between calls, so the tests make a new one for each reply.
 */
#include <gtest/gtest.h>

#include "common/text.hpp"
#include "engine/smtp/address.hpp"
#include "engine/smtp/data.hpp"
#include "engine/smtp/reply.hpp"
#include "engine/smtp/sasl.hpp"

namespace tovra::smtp {
namespace {

// Feeds one reply and checks that it completes on its last line and not before. Input that ends
// early gives an empty Reply, so the caller's comparisons fail too.
Reply read_all(const std::vector<std::string>& lines) {
  ReplyReader reader;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Result<std::optional<Reply>> fed = reader.feed(lines[i]);
    EXPECT_TRUE(fed.ok()) << lines[i];
    if (!fed) return {};
    EXPECT_EQ(fed->has_value(), i + 1 == lines.size()) << lines[i];
    // The first star opens the Result, the second the optional inside it.
    if (fed->has_value()) return **fed;
  }
  return {};
}

TEST(SmtpReply, MultiLineAndErrorText) {
  Reply ehlo = read_all({"250-mail.example.test at your service", "250-AUTH PLAIN LOGIN", "250 8BITMIME"});
  EXPECT_EQ(ehlo.code, 250);
  EXPECT_EQ(ehlo.lines, (std::vector<std::string>{"mail.example.test at your service", "AUTH PLAIN LOGIN", "8BITMIME"}));

  // The hyphen after the code announces another line. Text lines are joined with one space, so a
  // phrase the server split, "disabled" and "for the Tenant.", can still be matched whole.
  Reply refused = read_all({"535-5.7.139 Authentication unsuccessful, SmtpClientAuthentication is disabled",
                            "535 for the Tenant."});
  EXPECT_EQ(refused.error_text(),
            "permanent error (535): 5.7.139 Authentication unsuccessful, SmtpClientAuthentication is disabled for the "
            "Tenant.");
  EXPECT_EQ(read_all({"451 4.3.0 try later"}).error_text(), "transient error (451): 4.3.0 try later");
  EXPECT_EQ(read_all({"250"}).lines, std::vector<std::string>{""});
}

TEST(SmtpReply, RefusesLinesThatAreNotReplies) {
  // "2500 x" and "250x" fail on the fourth character, which must be a space or a hyphen; "650 x"
  // fails on its first digit.
  for (const char* line : {"", "25", "hello", "2500 x", "250x", "650 x", "abc def"}) {
    ReplyReader reader;
    Result<std::optional<Reply>> fed = reader.feed(line);
    ASSERT_FALSE(fed.ok()) << line;
    EXPECT_EQ(fed.error(), std::string("the server sent an invalid reply: ") + line);
  }
}

TEST(SmtpReply, Extensions) {
  Extensions all = parse_ehlo(Reply{250, {"hi", "STARTTLS", "auth plain LOGIN xoauth2", "8BITMIME", "SMTPUTF8", "SIZE 10"}});
  EXPECT_TRUE(all.starttls);
  EXPECT_TRUE(all.eight_bit_mime);
  EXPECT_TRUE(all.smtp_utf8);
  EXPECT_EQ(all.auth, (std::vector<std::string>{"PLAIN", "LOGIN", "XOAUTH2"}));

  // The first line is the greeting, so a keyword there must not count. The older "AUTH=" spelling
  // is accepted.
  Extensions old = parse_ehlo(Reply{250, {"STARTTLS is only a greeting word here", "AUTH=LOGIN"}});
  EXPECT_FALSE(old.starttls);
  EXPECT_TRUE(old.offers_auth("login"));
  EXPECT_FALSE(old.offers_auth("PLAIN"));
}

TEST(SmtpData, DotStuffingAndLineEnds) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // A dot that starts a line is doubled, and a line with a single dot ends the data. Thus a body
  // line "." goes out as "..", and empty input gives just the end marker.
  const Case cases[] = {
      {"plain", "A: b\r\n\r\nbody\r\n", "A: b\r\n\r\nbody\r\n.\r\n"},
      {"leading-dot", "A: b\r\n\r\n.hidden\r\n..two\r\n.\r\n", "A: b\r\n\r\n..hidden\r\n...two\r\n..\r\n.\r\n"},
      {"no-final-line-end", "A: b\r\n\r\nlast", "A: b\r\n\r\nlast\r\n.\r\n"},
      {"first-line-dot", ".x\r\n", "..x\r\n.\r\n"},
      // A lone LF or CR must not let a server see an end of data we did not send.
      {"bare-lf", "A: b\n\nx\n.\nafter\n", "A: b\r\n\r\nx\r\n..\r\nafter\r\n.\r\n"},
      {"bare-cr", "x\r.\r\ny", "x\r\n..\r\ny\r\n.\r\n"},
      {"empty", "", ".\r\n"},
      {"dot-inside-line", "a.b\r\n", "a.b\r\n.\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(dot_stuff(c.in), c.out) << c.name;
}

TEST(SmtpAddress, Mailboxes) {
  // The literal is split before "cher" because "c" is a hex digit and would be read as part of the
  // \xBC escape.
  for (const char* good : {"a@example.test", "first.last+tag@sub.example.test", "\"odd name\"@example.test",
                           "user@[127.0.0.1]", "j\xC3\xBCrgen@b\xC3\xBC" "cher.example", "o'neil@example.test"}) {
    EXPECT_EQ(parse_mailbox_address(good), std::optional<std::string>(good)) << good;
  }
  for (const char* bad : {"", "plain", "@example.test", "a@", "a@@b", "a b@example.test", "a@exa mple.test",
                          "Name <a@example.test>", ".a@example.test", "a..b@example.test", "a@-x.test",
                          "a@x..test", "a@example.test\r\nRCPT TO:<evil@x>", "a@example.test\n", "a\x01@x.test",
                          "\xFF@x.test"}) {
    // Some bad inputs hold control characters or invalid UTF-8, hence printable() in the failure
    // message.
    EXPECT_EQ(parse_mailbox_address(bad), std::nullopt) << printable(bad);
  }
}

TEST(SmtpSasl, Encodings) {
  EXPECT_EQ(sasl_plain("alice@example.test", "alicepw"), "AGFsaWNlQGV4YW1wbGUudGVzdABhbGljZXB3");
  EXPECT_EQ(sasl_xoauth2("a@b", "tok"), "dXNlcj1hQGIBYXV0aD1CZWFyZXIgdG9rAQE=");
}

}  // namespace
}  // namespace tovra::smtp
