// "Delete all from this sender" through the dispatcher: the count, then the
// deletion, against Dovecot and a cached POP3 account. Another sender whose
// address contains this one keeps their mail.

#include <gtest/gtest.h>

#include "mailbox_fixture.hpp"

namespace tovra::desktop::test {
namespace {

// Sends the sender commands by name and compares the answer with what is left in INBOX, what
// arrives in Trash and what the log says. Each payload comes from one helper, which adds the
// address to the account and folder. Matching has to hold in two places, the server's own search
// and the cached POP3 rows, so both get lookalike addresses. Bad addresses and paused or unknown
// accounts must end in an error answer.
class SenderCommandsTest : public MailboxTest {
 protected:
  json::Value sender(const Account& account, const std::string& address) {
    return in(account, "INBOX", {{"address", address}});
  }
};

TEST_F(SenderCommandsTest, CountsAndDeletesOnlyTheExactAddress) {
  deliver("INBOX", message("Ann <ann@example.test>", "ann-1", 1));
  deliver("INBOX", message("ANN@Example.TEST", "ann-2", 2));
  deliver("INBOX", message("Joann <joann@example.test>", "joann", 3));
  deliver("INBOX", message("ann@example.test.evil", "longer", 4));
  rows(account_, "INBOX");

  EXPECT_EQ(call("count_from_sender", sender(account_, "ann@example.test")), ok(2));
  EXPECT_EQ(call("count_from_sender", sender(account_, "nobody@example.test")), ok(0));
  EXPECT_EQ(call("delete_from_sender", sender(account_, "nobody@example.test")), ok(0));
  // A deletion that finds nothing must not log one; the empty check comes first because back()
  // needs a line.
  EXPECT_TRUE(log().empty() || log().back().find("Deleted") == std::string::npos);

  EXPECT_EQ(call("delete_from_sender", sender(account_, "ann@example.test")), ok(2));
  // The rows come newest first, 4 before 3. Trash is sorted before its comparison, so its order
  // does not matter.
  EXPECT_EQ(subjects(rows(account_, "INBOX", true)), (std::vector<std::string>{"longer", "joann"}));
  std::vector<std::string> trash = subjects(rows(account_, "Trash", true));
  std::sort(trash.begin(), trash.end());
  EXPECT_EQ(trash, (std::vector<std::string>{"ann-1", "ann-2"}));
  auto lines = log();
  ASSERT_GE(lines.size(), 2u);
  // The general deletion line comes before the one naming the sender. The size check above keeps
  // end() - 2 inside the vector.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"Deleted 2 message(s) from INBOX (" + account_.name + ")",
                                      "Deleted 2 message(s) from ann@example.test in INBOX (" + account_.name + ")"}));
}

TEST_F(SenderCommandsTest, AnAddressWithAQuoteStaysOneSearchString) {
  deliver("INBOX", message("\"odd\\\"name\"@example.test", "odd", 1));
  deliver("INBOX", message("name@example.test", "plain", 2));
  // Unescaped, the quote would end the IMAP search string early and the rest would read as further
  // search keys.
  EXPECT_EQ(call("count_from_sender", sender(account_, "name\" OR FROM \"x")), ok(0));
  EXPECT_EQ(subjects(rows(account_, "INBOX", true)).size(), 2u);
}

TEST_F(SenderCommandsTest, RefusedAddressesAndAccounts) {
  // The length 5 keeps the NUL and the c after it; without it the string would stop at a@b.
  for (const std::string& address : {std::string(""), std::string("  "), std::string("a@b\r\nX"),
                                    std::string("a@b\0c", 5)}) {
    Answer answer = call("delete_from_sender", sender(account_, address));
    EXPECT_FALSE(answer.ok) << address;
  }
  EXPECT_EQ(call("count_from_sender", sender(account_, "")), error("the sender's address is blank"));
  EXPECT_EQ(call("count_from_sender", sender(account_, "a@b\nc")),
            error("the sender's address contains a line break or NUL character"));
  EXPECT_EQ(call("count_from_sender", {{"accountId", "x"}, {"folder", "INBOX"}, {"address", "a@b"}}),
            error("no account with id x"));
  Account paused = account_;
  paused.paused = true;
  store(paused);
  // The payload is built from the unpaused copy, so the refusal has to come from the stored
  // record.
  EXPECT_EQ(call("delete_from_sender", sender(account_, "a@b")), error(account_.name + " is paused"));
}

TEST_F(SenderCommandsTest, Pop3AccountsMatchAmongTheCachedRows) {
  Account pop = pop3_account_with({message("Ann <Ann@Example.test>", "ann", 1), message("joann@example.test", "joann", 2),
                                   message(" ann@example.test <x@y>", "other", 3)});
  // The third message shows the address only in its display name and comes from x@y, so it must
  // not match.
  EXPECT_EQ(call("count_from_sender", sender(pop, "ann@example.test")), ok(1));
  EXPECT_EQ(call("delete_from_sender", sender(pop, "ann@example.test")), ok(1));
  std::vector<std::string> left = subjects(rows(pop, "INBOX"));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"joann", "other"}));
  EXPECT_EQ(log().back(), "Deleted 1 message(s) from ann@example.test in INBOX (" + pop.name + ")");
}

}  // namespace
}  // namespace tovra::desktop::test
