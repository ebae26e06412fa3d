// The composer's commands that need no server: the pre-send check, the
// signature preview and every refusal of sending before anything is queued.

#include <gtest/gtest.h>

#include "desktop_fixture.hpp"
#include "engine/imap/pool.hpp"
#include "peers/scripted_server.hpp"
#include "store/outbox.hpp"

namespace tovra::desktop::test {
namespace {

// Runs the composer's commands on drafts given as JSON and compares the warnings, previews or
// error sentences that come back. The fixture saves one account with a blank signature, and the
// drafts are stamped with its id unless a test is about a missing or unknown one. Tests that
// refuse a send also look at the outbox, which must stay empty. Only the last test talks to a
// server, a scripted one that fixes the exact exchange.
class ComposeCommandsTest : public DesktopTest {
 protected:
  ComposeCommandsTest() {
    Account account;
    account.name = "Work";
    account.email = "me@example.test";
    // Both texts are blank while the signature is switched on for new messages and for replies, so
    // the missing-signature warning comes from the blank text and not from a flag.
    account.signature = Signature{"", "", true, true, true};
    account_ = save(account);
  }

  // Takes the fields by value and sets the account id last, replacing one that the caller may have
  // given.
  json::Value draft(json::Value fields) {
    fields["account_id"] = account_.id;
    return fields;
  }

  // Keeps order and repeats, so a test can tell three warnings of one kind from a single one.
  std::vector<std::string> kinds(const Answer& answer) {
    std::vector<std::string> seen;
    for (const json::Value& warning : answer.value) seen.push_back(warning["kind"]);
    return seen;
  }

  Account account_;
};

// Builds a recipient list with one nameless entry, the shape that the to, cc and bcc fields of a
// draft share.
json::Value to(const std::string& address) { return json::Value::array({{{"name", ""}, {"address", address}}}); }

TEST_F(ComposeCommandsTest, CheckDraftGivesEveryWarningInItsOrder) {
  // One draft triggers all five warnings: the address is a lone space, which trims to nothing and
  // so counts both as no recipient and as a bad address; there is no subject; the text mentions an
  // attachment; and the account has no signature.
  Answer all = call("check_draft", {{"draft", draft({{"to", json::Value::array({{{"name", "Nobody"}, {"address", " "}}})},
                                                    {"body_text", "See the attached file"}})}});
  EXPECT_EQ(all, ok(json::Value::parse(R"([
      {"kind":"no-recipient","message":"This message has no recipient."},
      {"kind":"bad-address","message":"\"\" doesn't look like an email address."},
      {"kind":"no-subject","message":"This message has no subject."},
      {"kind":"missing-attachment","message":"This message mentions an attachment but doesn't have one."},
      {"kind":"no-signature","message":"Work has no signature set."}])")))
      << all.value;

  struct Case {
    const char* what;
    json::Value fields;
    std::vector<std::string> expected;
  };
  // Most cases set in_reply_to, which makes the message a reply and silences the signature
  // warning, so that just the warning under test remains. The last case has five addresses and
  // expects three warnings, because bad addresses are reported one by one and not once per
  // message.
  const std::vector<Case> cases = {
      {"a good new message", {{"to", to("ann@example.test")}, {"subject", "Hi"}}, {"no-signature"}},
      {"an address without an at sign is a recipient, if a bad one",
       {{"to", to("bob")}, {"subject", "Hi"}, {"in_reply_to", "x"}},
       {"bad-address"}},
      {"a reply is not warned about its signature",
       {{"to", to("ann@example.test")}, {"subject", "Re: Hi"}, {"in_reply_to", "x@example.test"}},
       {}},
      {"an attachment mentioned in the HTML only",
       {{"to", to("ann@example.test")}, {"subject", "Hi"}, {"in_reply_to", "x"}, {"body_html", "<p>voir ci-joint</p>"}},
       {"missing-attachment"}},
      {"the word in the subject only",
       {{"to", to("ann@example.test")}, {"subject", "Attached: report"}, {"in_reply_to", "x"}},
       {}},
      {"an attachment present",
       {{"to", to("ann@example.test")},
        {"subject", "Hi"},
        {"in_reply_to", "x"},
        {"body_text", "attached"},
        {"attachments", json::Value::array({{{"path", "/tmp/report.pdf"}}})}},
       {}},
      {"addresses trimmed, then judged",
       {{"to", json::Value::array({{{"address", " a@b "}}, {{"address", "@b"}}, {{"address", "a@"}}, {{"address", "a b@c"}}})},
        {"cc", to("a@b@c")},
        {"subject", "Hi"},
        {"in_reply_to", "x"}},
       {"bad-address", "bad-address", "bad-address"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kinds(call("check_draft", {{"draft", draft(c.fields)}})), c.expected) << c.what;
  }

  // With the reminder off the mention of an attachment is not a warning.
  Settings settings = load_settings(config_dir());
  // The new value is saved to disk before the next call, which has to pick it up from there.
  settings.attachment_reminder = false;
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  // The signature warning is still expected, which shows that turning off the reminder removes one
  // check and not the whole list.
  EXPECT_EQ(kinds(call("check_draft", {{"draft", draft({{"to", to("a@b")}, {"subject", "s"}, {"body_text", "attached"}})}})),
            (std::vector<std::string>{"no-signature"}));
}

TEST_F(ComposeCommandsTest, CheckDraftRefusesWhatItCannotRead) {
  // A missing field is named alone, by every command that reads a draft.
  struct Missing {
    json::Value draft;
    const char* field;
  };
  // The third entry has a good first Bcc recipient and an empty second one: each recipient is
  // checked, and the error names the field without its position.
  const std::vector<Missing> missing = {
      {json::Value::object(), "account_id"},
      {draft({{"to", json::Value::array({{{"name", "Bob"}}})}}), "address"},
      {draft({{"to", to("a@b")}, {"bcc", json::Value::array({{{"address", "c@d"}}, json::Value::object()})}}),
       "address"},
      {draft({{"to", to("a@b")}, {"attachments", json::Value::array({{{"name", "a.pdf"}}})}}), "path"},
  };
  // The three commands must give the same sentence apart from their own name.
  for (const char* command : {"check_draft", "send_message", "save_draft"}) {
    for (const Missing& m : missing) {
      EXPECT_EQ(call(command, {{"draft", m.draft}}),
                error("invalid args `draft` for command `" + std::string(command) + "`: missing field `" +
                      m.field + "`"))
          << m.draft;
    }
  }
  EXPECT_TRUE(load_outbox(config_dir()).empty());
  // Null is not the same as absent. The drafts above leave out the subject without complaint, but
  // a null one is refused, and the error says where it stands.
  EXPECT_EQ(call("check_draft", {{"draft", draft({{"subject", nullptr}})}}).value,
            "invalid args `draft` for command `check_draft`: invalid type: null, expected a string at subject");
  // The draft can be read here, so the refusal comes from looking up the account.
  EXPECT_EQ(call("check_draft", {{"draft", {{"account_id", "nobody"}}}}), error("no account with id nobody"));
}

// Covers which signature is shown and whether it applies, with the account's name, colour and
// address repeated in each answer.
TEST_F(ComposeCommandsTest, SignaturePreviewFollowsTheFlagOfTheMessageKind) {
  struct Case {
    Signature signature;
    bool is_reply;
    bool applies;
    std::string html;
  };
  // The first flag is for new messages and the second for replies, so the same signature applies
  // in the first case and not in the second. Blank HTML falls back to the plain text with its
  // special characters escaped, turning "Ann & Co" into "Ann &amp; Co"; if both are blank nothing
  // applies, whatever the flags say.
  const std::vector<Case> cases = {
      {{"<b>Ann</b>", "", true, false, true}, false, true, "<b>Ann</b>"},
      {{"<b>Ann</b>", "", true, false, true}, true, false, ""},
      {{" ", "Ann & Co", true, true, true}, true, true, "Ann &amp; Co"},
      {{"", " \n", true, true, true}, false, false, ""},
  };
  for (const Case& c : cases) {
    Account account = account_;
    account.signature = c.signature;
    account.color = "#3366cc";
    // The saved account replaces the fixture's, so each case starts from the one before with its
    // signature overwritten.
    account_ = save(account);
    EXPECT_EQ(call("signature_preview", {{"accountId", account_.id}, {"isReply", c.is_reply}}),
              ok({{"account", "Work"}, {"applies", c.applies}, {"color", "#3366cc"}, {"email", "me@example.test"},
                  {"html", c.html}}))
        << c.signature.html << "|" << c.signature.text << " reply " << c.is_reply;
  }
  EXPECT_EQ(call("signature_preview", {{"accountId", "nobody"}, {"isReply", false}}), error("no account with id nobody"));
}

// None of these leaves anything in the outbox.
TEST_F(ComposeCommandsTest, SendMessageRefusesBeforeQueueing) {
  // Nothing creates this file, so reading the attachment has to fail.
  const std::string missing = (home_.config_dir() / "gone.pdf").string();
  struct Case {
    json::Value argument;
    std::string sentence;  // the whole sentence, or its start when it ends in "…"
  };
  // A recipient of blanks counts as none. The address with a line break must be refused because it
  // could otherwise add a header line of its own to the message; the error shows the break in
  // escaped form.
  const std::vector<Case> cases = {
      {draft({{"to", to("  ")}}), "this message has no recipients"},
      {draft(json::Value::object()), "this message has no recipients"},
      {{{"account_id", "nobody"}, {"to", to("a@b")}}, "no account with id nobody"},
      {draft({{"to", to("ann@example.test\r\nBcc: all@example.test")}}),
       "\"ann@example.test\\r\\nBcc: all@example.test\" can't be used as an email address: it contains a line "
       "break, tab or other control character."},
      {draft({{"to", to("a@b")}, {"attachments", json::Value::array({{{"path", missing}}})}}),
       "could not read " + missing + ": …"},
      {json::Value::object(), "invalid args `draft` for command `send_message`: missing field `account_id`"},
      {draft({{"to", "a@b"}}),
       "invalid args `draft` for command `send_message`: invalid type: string \"a@b\", expected a sequence at to"},
  };
  for (const Case& c : cases) {
    Answer answer = call("send_message", {{"draft", c.argument}});
    ASSERT_FALSE(answer.ok) << c.argument;
    const std::string sentence = answer.value;
    // The ellipsis takes three bytes in UTF-8, hence the 3 cut off below. What follows it in the
    // real sentence is the reason for the failed read, whose wording is left open.
    if (c.sentence.ends_with("…")) {
      EXPECT_TRUE(sentence.starts_with(c.sentence.substr(0, c.sentence.size() - 3))) << sentence;
    } else {
      EXPECT_EQ(sentence, c.sentence);
    }
  }
  EXPECT_TRUE(load_outbox(config_dir()).empty());
  // Without the draft key the error speaks of a missing key, unlike an empty draft, which is read
  // and then lacks a field.
  EXPECT_EQ(call("send_message"), error("invalid args `draft` for command `send_message`: command send_message "
                                        "missing required key draft"));
}

// A server whose folder list has no Drafts folder: nothing is appended.
TEST_F(ComposeCommandsTest, SaveDraftNeedsADraftsFolder) {
  // The second listing offers INBOX and Sent but no folder marked as Drafts. The next command the
  // script expects is the logout, so an attempt to append the message would not match it.
  peers::ScriptedServer server;
  server.send("* OK ready\r\n")
      .expect("a1 LOGIN \"me@example.test\" \"pw\"\r\n")
      .send("a1 OK [CAPABILITY IMAP4rev1 LIST-STATUS]\r\n")
      .expect("a2 LIST \"\" \"%\"\r\n")
      .send("* LIST (\\HasNoChildren) \"/\" INBOX\r\na2 OK\r\n")
      .expect("a3 LIST \"\" \"*\"\r\n")
      .send("* LIST (\\HasNoChildren) \"/\" INBOX\r\n* LIST (\\HasNoChildren \\Sent) \"/\" Sent\r\na3 OK\r\n")
      .expect("a4 LOGOUT\r\n")
      .send("* BYE\r\na4 OK\r\n");
  server.start();
  // The account is pointed at the script only now, because the port has to be known first. It uses
  // no encryption, as the script speaks plain text.
  Account account = account_;
  account.incoming.host = "127.0.0.1";
  account.incoming.port = server.port();
  account.incoming.security = Security::none;
  account.incoming.username = "me@example.test";
  account_ = save(account);

  EXPECT_EQ(call("save_draft", {{"draft", draft({{"subject", "Later"}})}}), error("this account has no Drafts folder"));
  // Dropping the session brings on the logout that the script still waits for, so this must come
  // before finish.
  imap::forget_session(state(), account_.id);
  EXPECT_EQ(server.finish(), "");
}

}  // namespace
}  // namespace tovra::desktop::test
