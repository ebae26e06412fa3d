// send, reply, forward and draft run as the built tovramail against Dovecot
// and the SMTP capture server: what each prints in text and JSON, the exact
// message that arrives, the Sent and Drafts copies, and every refusal.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "message/mime/gmime.hpp"
#include "message/mime/headers.hpp"
#include "message/mime/parsed_message.hpp"
#include "sanitize/conversions.hpp"
#include "sending_fixture.hpp"
#include "support/message/bodies.hpp"
#include "support/watchdog.hpp"
#include "common/base64.hpp"
#include "store/contacts.hpp"

namespace tovra::cli::sending_testing {
namespace {

using Json = nlohmann::json;
using tovra::testing::Bodies;
using tovra::testing::bodies_of;

// The top-level member names of a pretty-printed JSON object, in the order
// they were written (each stands on its own line, two blanks in).
std::vector<std::string> top_level_keys(const std::string& printed) {
  std::vector<std::string> keys;
  std::size_t at = 0;
  // Requiring the quote right after exactly two blanks leaves out nested keys, which are indented
  // further.
  while ((at = printed.find("\n  \"", at)) != std::string::npos) {
    // Skips the line break, two blanks and the opening quote, four characters in all. For a line
    // holding "ok": true, `start` lands on the o and the key ends at the next quote.
    const std::size_t start = at + 4;
    keys.push_back(printed.substr(start, printed.find('"', start) - start));
    at = start;
  }
  return keys;
}

// Adds lookups that throw unless exactly one captured message fits, so a test cannot go on with
// the wrong message or with none. GoogleTest reports the exception as a failure of the running
// test.
class SendingCommands : public SendingTest {
 protected:
  // Reads account_ at each call, so a test that has put a changed account there gets the current
  // name.
  std::string account_arg() const { return account_.name; }

  // The one message this test's user sent.
  peers::CapturedMessage only_message() {
    std::vector<peers::CapturedMessage> sent = captured();
    if (sent.size() != 1) throw std::runtime_error("expected one message, got " + std::to_string(sent.size()));
    return sent[0];
  }

  // The one message this test's user sent with that subject.
  peers::CapturedMessage message_titled(const std::string& subject) {
    std::vector<peers::CapturedMessage> found;
    for (peers::CapturedMessage& message : captured()) {
      if (header(message.data, "Subject") == subject) found.push_back(std::move(message));
    }
    // Two messages with the same subject are an error just like none, so a test that sends several
    // and looks them up this way must give each its own subject.
    if (found.size() != 1) {
      throw std::runtime_error("expected one \"" + subject + "\", got " + std::to_string(found.size()));
    }
    return found[0];
  }

  // Puts one message into the user's inbox for the reply and forward tests, which address it as
  // UID 1. The sender, the user and Carol in To, and Dave in Cc give reply-all something to choose
  // from. The return type is void because ASSERT_EQ leaves a function without a value.
  void deliver_plan() {
    server_.deliver(user_, "",
                    "From: Bob Sender <bob@example.test>\r\n"
                    "To: " + user_ + ", Carol <carol@example.test>\r\n"
                    "Cc: dave@example.test\r\n"
                    "Subject: Quarterly plan\r\n"
                    "Date: Mon, 14 Dec 2026 09:00:00 +0000\r\n"
                    "Message-ID: <plan-1@example.test>\r\n"
                    "\r\n"
                    "Can you review the plan?\r\n");
    // Answered by the UID tovramail's listing shows.
    ASSERT_EQ(run({"list", "--account", account_arg(), "--refresh"}).exit_code, 0);
  }
};

// Follows one message from the command line through the SMTP envelope, the headers, the Sent copy,
// the log and the contacts. The blind recipient is the thread through it: present in the envelope,
// the printed line, the log and the contacts, absent from the message itself.
TEST_F(SendingCommands, SendDeliversExactlyTheMessageAndFilesTheSentCopy) {
  tovra::testing::write_file(home_.root() / "notes.txt", "first line of the notes\n");
  // The name is written as UTF-8 bytes, and the same bytes are expected percent-encoded in the
  // message further down: \xE4\xBC\x9A comes back as %E4%BC%9A.
  tovra::testing::write_file(home_.root() / "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x83\xA1\xE3\x83\xA2.txt", "memo\n");
  ProgramRun result = run({"send", "--account", account_arg(), "--to", "\"Ann Friend\" <ann@example.test>", "--cc",
                           "cc@example.test", "--bcc", "hidden@example.test", "--subject", "Lunch on Friday",
                           "--body", "See you at noon.", "--attach", (home_.root() / "notes.txt").string(), "--attach",
                           (home_.root() / "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x83\xA1\xE3\x83\xA2.txt").string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // The printed line gives bare addresses, To first, then Cc and Bcc. The note about the signature
  // belongs to standard output as well, which is why standard error must stay empty.
  EXPECT_EQ(result.out, "Sent from " + user_ +
                            " to ann@example.test, cc@example.test, hidden@example.test\n"
                            "Note: " + account_.name + " has no signature set.\n");
  EXPECT_EQ(result.err, "");

  peers::CapturedMessage message = only_message();
  // Delivery depends on the envelope, so all three recipients must be here although the message
  // names only two of them.
  EXPECT_EQ(message.rcpt_to, (std::vector<std::string>{"ann@example.test", "cc@example.test", "hidden@example.test"}));
  EXPECT_EQ(message.user, user_);
  EXPECT_TRUE(message.secure);
  const std::string& raw = message.data;
  EXPECT_FALSE(has_header(raw, "Bcc")) << raw;
  // Searches the whole message, not just the Bcc header, so the address may not turn up in any
  // other header or in the body either.
  EXPECT_EQ(raw.find("hidden@example.test"), std::string::npos) << raw;
  // The quotes given on the command line are gone, since a name made of plain words needs none in
  // a header.
  EXPECT_EQ(header(raw, "To"), "Ann Friend <ann@example.test>");
  EXPECT_EQ(header(raw, "Cc"), "cc@example.test");
  EXPECT_EQ(header(raw, "From"), user_);
  EXPECT_EQ(header(raw, "Subject"), "Lunch on Friday");
  EXPECT_NE(raw.find("See you at noon."), std::string::npos);
  EXPECT_NE(raw.find("notes.txt"), std::string::npos);
  // A name outside ASCII arrives as an RFC 2231 parameter.
  EXPECT_NE(raw.find("filename*=UTF-8''%E4%BC%9A%E8%AD%B0%E3%83%A1%E3%83%A2.txt"), std::string::npos) << raw;
  // The attachment is compared in its encoded form. Its 24 bytes become 32 base64 characters,
  // which fit on one line of at most 76, so no line break can split the text searched for.
  EXPECT_NE(raw.find(base64_encode("first line of the notes\n")), std::string::npos) << raw;
  const std::string message_id = header(raw, "Message-ID");
  ASSERT_FALSE(message_id.empty());

  // The Sent copy is the same message, kept as read; the log names it.
  std::vector<std::string> sent = folder_messages("Sent");
  // Must stop the test on failure, because the next lines index sent[0].
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(header(sent[0], "Message-ID"), message_id);
  EXPECT_EQ(header(sent[0], "Subject"), "Lunch on Friday");
  // Cuts the angle brackets off, as the log writes the bare id: "<a@b>" has five characters, and
  // three from position 1 give "a@b".
  const std::string id = message_id.substr(1, message_id.size() - 2);
  EXPECT_NE(log_text(config_dir())
                .find("Sent from " + user_ + " to ann@example.test, cc@example.test, hidden@example.test (" + id + ")\n"),
            std::string::npos)
      << log_text(config_dir());

  // Every recipient, blind copies too, is now a correspondent.
  std::vector<Contact> book = search_contacts(config_dir(), "example.test", 10);
  std::vector<std::string> addresses;
  for (const Contact& contact : book) addresses.push_back(contact.email);
  // Sorted first, so the check is on who is in the contacts and not on the order the search
  // returns them in.
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(addresses, (std::vector<std::string>{"ann@example.test", "cc@example.test", "hidden@example.test"}));
}

// A Japanese subject without blanks leaves as encoded words on lines under
// 78 octets, and the Sent copy reads back whole.
TEST_F(SendingCommands, ALongSubjectWithoutBlanksIsFoldedWithinTheLineLimits) {
  // The subject has 48 characters of three UTF-8 bytes each. That makes 144 octets before any
  // encoding, so it cannot fit on a single line of 76 and has to be folded, although it offers no
  // blank to fold at.
  const std::string subject =
      "\u6765\u9031\u306e\u30d7\u30ed\u30b8\u30a7\u30af\u30c8\u9032\u6357\u4f1a\u8b70\u306e\u65e5\u7a0b"
      "\u8abf\u6574\u3068\u4e8b\u524d\u306b\u6e96\u5099\u304c\u5fc5\u8981\u306a\u8cc7\u6599\u4e00\u89a7"
      "\u304a\u3088\u3073\u5404\u90e8\u7f72\u306e\u62c5\u5f53\u8005\u306e\u9023\u7d61\u5148\u78ba\u8a8d";
  ProgramRun result = run({"send", "--account", account_arg(), "--to", "ann@example.test", "--subject", subject,
                           "--body", "Bitte lesen."});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string raw = only_message().data;
  // The two extra characters keep the line break that ends the last header. The loop below only
  // measures lines closed by one and would otherwise pass over that header.
  const std::string head = raw.substr(0, raw.find("\r\n\r\n") + 2);
  // `end` is set inside the condition, and `at` then jumps over the two characters of the line
  // break. In "A: b\r\nC: d\r\n" the lines measured are 0 to 4 and 6 to 10, each 4 long.
  for (std::size_t at = 0, end; (end = head.find("\r\n", at)) != std::string::npos; at = end + 2) {
    // 76 is the RFC 2047 limit for a header line that holds an encoded word, stricter than the
    // general 78.
    EXPECT_LE(end - at, 76u) << head.substr(at, end - at);
  }
  std::vector<std::string> sent = folder_messages("Sent");
  ASSERT_EQ(sent.size(), 1u);
  std::optional<mime::ParsedMessage> parsed = mime::ParsedMessage::parse(sent[0]);
  ASSERT_TRUE(parsed);
  // Equality with the original shows that folding neither lost nor added a character where the
  // encoded words join.
  EXPECT_EQ(mime::header_text(parsed->top(), "Subject"), subject);
}

TEST_F(SendingCommands, SendWithJsonReportsTheMessageIdAndTheNotes) {
  // Selects the account by its address instead of its name; the report must still give the name
  // under "account".
  ProgramRun result = run({"--json", "send", "--account", user_, "--to", "ann@example.test", "--body", "No subject."});
  ASSERT_EQ(result.exit_code, 0) << result.err << result.out;
  Json report = Json::parse(result.out);
  peers::CapturedMessage message = only_message();
  // The id differs from run to run, so the expected report takes it from the message that arrived.
  // This also ties the printed id to the one really sent.
  const std::string message_id = header(message.data, "Message-ID");
  // Comparing parsed values ignores the order of keys and the blanks between them, but not the
  // order of the array: the subject warning has to come before the signature warning.
  EXPECT_EQ(report, Json::parse(R"({
    "account": ")" + account_.name + R"(", "from": ")" + user_ + R"(", "ok": true, "sent": true,
    "subject": "", "to": ["ann@example.test"],
    "message_id": ")" + message_id.substr(1, message_id.size() - 2) + R"(",
    "warnings": [{"kind": "no-subject", "message": "This message has no subject."},
                 {"kind": "no-signature", "message": ")" + account_.name + R"( has no signature set."}]})"));
  // Keys come in byte order, two blanks of indentation.
  EXPECT_EQ(result.out.rfind("{\n  \"account\": ", 0), 0u) << result.out;
}

TEST_F(SendingCommands, DryRunShowsTheComposedMessageAndSendsNothing) {
  Account named = account_;
  // The blanks around the name are deliberate; the output below must show it trimmed, as "Pat
  // Writer".
  named.display_name = "  Pat Writer ";
  // With a signature set, the no-signature note must not appear, which leaves the warnings checked
  // below to the subject alone.
  named.signature = Signature{};
  named.signature.text = "Pat";
  named.signature.html = "<p>Pat</p>";
  account_ = save(named);

  ProgramRun text = run({"send", "--account", account_arg(), "--to", "ann@example.test", "--bcc", "b@example.test",
                         "--subject", "Draft idea", "--body", "Thinking aloud.", "--dry-run"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  // The blind recipient is listed here because this heading is for the person sending, not part of
  // the message.
  const std::string intro = "Would send from Pat Writer <" + user_ + "> (" + account_.name +
                            ")\nTo:      ann@example.test, b@example.test\nSubject: Draft idea\n\n";
  // Has to hold before the next line: substr throws when its start lies beyond the end of a
  // shorter output.
  ASSERT_EQ(text.out.substr(0, intro.size()), intro);
  const std::string preview = text.out.substr(intro.size());
  // The line break directly after the subject shows that the text preview uses plain newlines,
  // while the JSON preview below keeps the CRLF pairs of the message.
  EXPECT_NE(preview.find("Subject: Draft idea\n"), std::string::npos) << preview;
  EXPECT_NE(preview.find("Thinking aloud."), std::string::npos);
  EXPECT_NE(preview.find("Pat"), std::string::npos);

  // With the attachment reminder off, mentioning an attachment is no note.
  Settings settings = load_settings(config_dir());
  settings.attachment_reminder = false;
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  ProgramRun json = run({"--json", "send", "--account", account_arg(), "--to", "ann@example.test", "--body",
                         "I have attached the report.", "--dry-run"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  Json report = Json::parse(json.out);
  EXPECT_EQ(report["dry_run"], true);
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["from"], "Pat Writer <" + user_ + ">");
  EXPECT_EQ(report["signature_from"], account_.name);
  EXPECT_EQ(report["to"], Json::array({"ann@example.test"}));
  const std::string shown = report["preview"];
  // Both sides count bytes, since size() of the parsed string is its length in UTF-8 and not in
  // characters.
  EXPECT_EQ(report["bytes"], shown.size());
  EXPECT_NE(shown.find("\r\n\r\n"), std::string::npos);
  // Comparing the whole array shows that nothing else was noted, although the body says "attached"
  // and no file is given.
  EXPECT_EQ(report["warnings"], Json::parse(R"([{"kind":"no-subject","message":"This message has no subject."}])"));

  // Checked after both runs, so neither the text nor the JSON form may have sent or logged
  // anything.
  EXPECT_TRUE(captured().empty());
  EXPECT_EQ(log_text(config_dir()).find("Sent from"), std::string::npos);
}

TEST_F(SendingCommands, AttachmentReminderIsANoteAndTheMessageStillGoes) {
  Settings settings = load_settings(config_dir());
  // Set explicitly, so the test does not depend on the default.
  settings.attachment_reminder = true;
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  ProgramRun result = run({"send", "--account", account_arg(), "--to", "ann@example.test", "--subject", "Report",
                           "--body", "The report is attached."});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Only searched for, because the account has no signature and the output carries that note too.
  EXPECT_NE(result.out.find("Note: This message mentions an attachment but doesn't have one.\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(captured().size(), 1u);
}

// One row of the refusal tables. `error` is looked for anywhere in the output by the first test
// that uses it, but has to be the entire line on standard error in the pipe and device test, so
// rows there need the full sentence.
struct Refusal {
  const char* name;
  std::vector<std::string> args;  // after "send --account NAME"
  int exit_code;
  std::string error;
};

// Runs each case twice. In text form the sentence goes to standard error and standard output stays
// empty; with --json the failure is an object on standard output. The exit code is the same in
// both.
TEST_F(SendingCommands, RefusalsPrintTheirSentenceAndSendNothing) {
  // The byte E9 would open a three-byte UTF-8 sequence, but a line break follows, so the file is
  // not valid UTF-8.
  tovra::testing::write_file(home_.root() / "latin1.txt", "caf\xE9\n");
  std::filesystem::create_directory(home_.root() / "photos");
  const std::vector<Refusal> cases = {
      {"no recipient", {"--subject", "x"}, 1, "This message has no recipient."},
      {"no recipient, dry run", {"--subject", "x", "--dry-run"}, 1, "This message has no recipient."},
      {"two bad addresses", {"--to", "first,second@"}, 1,
       "\"first\" doesn't look like an email address. \"second@\" doesn't look like an email address."},
      {"display name with a comma", {"--to", "Doe, Jane <jane@example.test>"}, 1,
       "\"Doe\" doesn't look like an email address."},
      {"'>' before '<' is one address", {"--to", "a> b <c"}, 1, "\"a> b <c\" doesn't look like an email address."},
      {"tab inside an address", {"--to", "ann@example.test\tx@example.test", "--subject", "x"}, 1,
       "can't be used as an email address: it contains a line break, tab or other control character."},
      {"line break inside an address", {"--to", "ann@example.test\r\nBcc: spy@example.test"}, 1,
       "can't be used as an email address: it contains a line break, tab or other control character."},
      {"missing attachment", {"--to", "ann@example.test", "--attach", "nothere.pdf"}, 4, "no such file: nothere.pdf"},
      // A folder exists, so it is only refused once the message is composed.
      {"attachment is a folder", {"--to", "ann@example.test", "--attach", "photos"}, 1,
       "could not read photos: it is a folder"},
      {"attachment is a folder, dry run", {"--to", "ann@example.test", "--attach", "photos", "--dry-run"}, 1,
       "could not read photos: it is a folder"},
      {"body file not UTF-8", {"--to", "ann@example.test", "--body-file", "latin1.txt"}, 1,
       "could not read latin1.txt: "},
      {"body file is a folder", {"--to", "ann@example.test", "--body-file", "photos"}, 1,
       "could not read photos: it is a folder"},
      // A file that is not there is a not-found failure.
      {"HTML body file missing", {"--to", "ann@example.test", "--body-html", "nothere.html"}, 4,
       "could not read nothere.html: No such file or directory"},
      {"HTML body file not UTF-8", {"--to", "ann@example.test", "--body-html", "latin1.txt"}, 1,
       "could not read latin1.txt: stream did not contain valid UTF-8"},
      {"HTML body file is a folder", {"--to", "ann@example.test", "--body-html", "photos"}, 1,
       "could not read photos: it is a folder"},
      {"unknown account", {}, 4, "no account called"},
  };
  for (const Refusal& c : cases) {
    // The unknown-account row is recognised by its error text. If that sentence changes in the
    // table it must change here too, or the row would run with the existing account.
    std::vector<std::string> args = {"send", "--account", c.error == "no account called" ? "Nobody" : account_arg()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun result = run(args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name << "\n" << result.err;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << c.name << "\n" << result.err;

    // The option goes in front of the command name, so the arguments become "--json send --account
    // ...".
    args.insert(args.begin(), "--json");
    ProgramRun json = run(args);
    EXPECT_EQ(json.exit_code, c.exit_code) << c.name;
    // Json::parse throws on empty input; stopping here names the failing case instead.
    ASSERT_FALSE(json.out.empty()) << c.name;
    Json failure = Json::parse(json.out);
    EXPECT_EQ(failure["ok"], false) << c.name;
    EXPECT_NE(failure["error"].get<std::string>().find(c.error), std::string::npos) << c.name;
  }
  EXPECT_TRUE(captured().empty());
}

// A pipe or a device named on the command line is refused at once, never
// waited on: each run has a watchdog that kills it, and the next command of
// the user still runs. Nothing is sent and the accounts file stays as it was.
TEST_F(SendingCommands, PipesAndDevicesAreRefusedWithoutWaiting) {
  // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody does
  // here. A command that simply opened the file would hang.
  tovra::testing::make_fifo(home_.root() / "pipe");
  const std::string accounts = tovra::testing::read_file(config_dir() / "accounts.json");
  const std::vector<Refusal> cases = {
      {"attachment is a pipe", {"--attach", "pipe"}, 1, "could not read pipe: it is not a regular file"},
      {"attachment is an endless device", {"--attach", "/dev/zero"}, 1,
       "could not read /dev/zero: it is not a regular file"},
      {"body file is a pipe", {"--body-file", "pipe"}, 1, "could not read pipe: it is not a regular file"},
      {"body file is an empty device", {"--body-file", "/dev/null"}, 1,
       "could not read /dev/null: it is not a regular file"},
      {"HTML body file is a pipe", {"--body-html", "pipe"}, 1, "could not read pipe: it is not a regular file"},
  };
  for (const Refusal& c : cases) {
    // These are arguments for timeout: the signal, the limit in seconds, then the program with its
    // own arguments.
    std::vector<std::string> args = {"-s", "KILL", "60", TOVRAMAIL_PATH, "send", "--account", account_arg(),
                                     "--to", "ann@example.test", "--subject", "x"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun result = testing::run_program("/usr/bin/timeout", args, child_env());
    // When the command ends by itself, timeout passes its exit code on, so the expected codes
    // compare unchanged. At the limit KILL goes to the whole process group, timeout included;
    // run_program then sees a death by signal and leaves -1.
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name << " (killed by the watchdog: -1)\n" << result.err;
    // An exact comparison, so the refusal must be the only thing printed to standard error.
    EXPECT_EQ(result.err, c.error + "\n") << c.name;
    EXPECT_EQ(run({"accounts"}).exit_code, 0) << "after " << c.name;
  }
  EXPECT_TRUE(captured().empty());
  EXPECT_EQ(tovra::testing::read_file(config_dir() / "accounts.json"), accounts);
}

TEST_F(SendingCommands, BodyFromStandardInput) {
  tovra::testing::write_file(home_.root() / "body.txt", "Piped line one\nline two\n");
  // The byte FF cannot occur in UTF-8 at all, so reading must fail at the very start.
  tovra::testing::write_file(home_.root() / "bad.txt", "\xFF\xFE not text\n");
  const std::string program = TOVRAMAIL_PATH;
  const testing::ProgramEnv env = child_env();
  // run_program gives its child /dev/null as standard input, so a shell is needed to redirect a
  // file there. The arguments after the script become $0, $1 and $2: program, account and file.
  // Quoting them keeps a value with blanks in one piece, and exec puts the program in the shell's
  // place.
  const std::string send = "exec \"$0\" send --account \"$1\" --to ann@example.test --subject Piped "
                           "--body ignored --body-file - < \"$2\"";

  // The failing run goes first, while an empty capture still proves that it sent nothing.
  ProgramRun bad = testing::run_program("/bin/sh", {"-c", send, program, account_arg(), "bad.txt"}, env);
  EXPECT_EQ(bad.exit_code, 1);
  // No file name precedes the reason here, unlike the refusals for a named body file.
  EXPECT_EQ(bad.err, "stream did not contain valid UTF-8\n");
  EXPECT_TRUE(captured().empty());

  ProgramRun good = testing::run_program("/bin/sh", {"-c", send, program, account_arg(), "body.txt"}, env);
  ASSERT_EQ(good.exit_code, 0) << good.err;
  const std::string raw = only_message().data;
  // The newline from the file has to arrive as CRLF, the line ending of mail.
  EXPECT_NE(raw.find("Piped line one\r\nline two"), std::string::npos) << raw;
  // With both options given, the text of --body-file replaces that of --body instead of being
  // joined to it.
  EXPECT_EQ(raw.find("ignored"), std::string::npos);
}

TEST_F(SendingCommands, HtmlBodyIsSentWithItsPlainTextAlternative) {
  const std::string html = "<p>Hello <b>team</b>,</p>\n<p>The plan &amp; the budget.</p>\n";
  tovra::testing::write_file(home_.root() / "note.html", html);
  // One way of giving the body and the plain text expected from it. The subject doubles as the key
  // for finding the message again.
  struct Case {
    const char* subject;
    std::vector<std::string> body;  // besides --body-html
    std::string text;               // the plain-text part that must arrive
  };
  // Without a plain-text body the text part is the HTML reduced to text;
  // with one, that text is sent as it was given.
  const std::vector<Case> cases = {
      {"HTML only", {}, html_to_text(html)},
      {"HTML and text", {"--body", "Hello team, the plan and the budget."}, "Hello team, the plan and the budget."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"send", "--account", account_arg(), "--to", "ann@example.test", "--subject",
                                     c.subject, "--body-html", "note.html"};
    args.insert(args.end(), c.body.begin(), c.body.end());
    ProgramRun result = run(args);
    ASSERT_EQ(result.exit_code, 0) << c.subject << "\n" << result.err;

    // Messages from earlier rounds stay captured, so only_message() would fail in the second
    // round; the lookup by subject does not.
    const Bodies bodies = bodies_of(message_titled(c.subject).data);
    EXPECT_EQ(bodies.type, "multipart/alternative") << c.subject;
    // The order matters: in multipart/alternative the last part is the preferred one, so HTML has
    // to follow the plain text.
    EXPECT_EQ(bodies.parts, (std::vector<std::string>{"text/plain", "text/html"})) << c.subject;
    EXPECT_EQ(bodies.html, html) << c.subject;
    EXPECT_EQ(bodies.text, c.text) << c.subject;
  }
  // The reduced text is readable text, not the markup.
  EXPECT_NE(html_to_text(html).find("The plan & the budget."), std::string::npos) << html_to_text(html);
}

TEST_F(SendingCommands, ReplyThreadsUnderTheAnsweredMessage) {
  deliver_plan();
  // Without --to the recipient comes from the answered message, and without --folder the UID is
  // looked up in the inbox.
  ProgramRun result = run({"reply", "--account", account_arg(), "--uid", "1", "--body", "Looks good."});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // An answer needs no signature note: the account has none, and that is
  // only worth saying for new messages.
  EXPECT_EQ(result.out, "Sent from " + user_ + " to bob@example.test\n");

  const std::string raw = only_message().data;
  EXPECT_EQ(header(raw, "To"), "Bob Sender <bob@example.test>");
  EXPECT_EQ(header(raw, "Subject"), "Re: Quarterly plan");
  // In-Reply-To and References must both name the Message-ID of the delivered plan; mail programs
  // build the thread from them.
  EXPECT_EQ(header(raw, "In-Reply-To"), "<plan-1@example.test>");
  EXPECT_NE(header(raw, "References").find("<plan-1@example.test>"), std::string::npos) << raw;
  EXPECT_NE(raw.find("Looks good."), std::string::npos);
  // The original is quoted below the answer with "> " before its line.
  EXPECT_NE(raw.find("> Can you review the plan?"), std::string::npos) << raw;
  // A reply without --all goes to Bob alone, so Carol and Dave must not appear.
  EXPECT_FALSE(has_header(raw, "Cc"));
}

TEST_F(SendingCommands, ReplyAllWithToReplacesOnlyTheSender) {
  deliver_plan();
  // The plan came from Bob and went to the user, Carol and Dave. Erin takes Bob's place, the
  // user's own address drops out, and Carol and Dave stay. No --body is given, and the answer is
  // sent all the same.
  ProgramRun result =
      run({"--json", "reply", "--account", account_arg(), "--uid", "1", "--all", "--to", "erin@example.test"});
  ASSERT_EQ(result.exit_code, 0) << result.err << result.out;
  Json report = Json::parse(result.out);
  EXPECT_EQ(report["subject"], "Re: Quarterly plan");
  EXPECT_EQ(report["sent"], true);
  peers::CapturedMessage message = only_message();
  // The address from --to has to lead the envelope; the order of the remaining two is left open by
  // sorting them.
  EXPECT_EQ(message.rcpt_to.front(), "erin@example.test");
  std::vector<std::string> rest(message.rcpt_to.begin() + 1, message.rcpt_to.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"carol@example.test", "dave@example.test"}));
  // Only Erin may stand in To, so Carol and Dave must not be merged into that header.
  EXPECT_EQ(header(message.data, "To"), "erin@example.test");
  // Compared unsorted: the report lists the recipients in the order of the envelope.
  EXPECT_EQ(report["to"], Json(message.rcpt_to));
}

TEST_F(SendingCommands, ForwardCarriesTheMessageBelowTheNewText) {
  deliver_plan();
  // A forward takes no recipient from the original, so leaving out --to is refused. only_message()
  // further down also proves that this run sent nothing, as it accepts exactly one message.
  ProgramRun none = run({"forward", "--account", account_arg(), "--uid", "1"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "This message has no recipient.\n");

  ProgramRun result = run({"forward", "--account", account_arg(), "--uid", "1", "--folder", "INBOX", "--to",
                           "frank@example.test", "--body", "FYI"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string raw = only_message().data;
  EXPECT_EQ(header(raw, "Subject"), "Fwd: Quarterly plan");
  EXPECT_EQ(header(raw, "To"), "frank@example.test");
  // A forward starts a conversation of its own instead of joining the original thread.
  EXPECT_FALSE(has_header(raw, "In-Reply-To"));
  EXPECT_NE(raw.find("---------- Forwarded message ----------"), std::string::npos) << raw;
  EXPECT_NE(raw.find("Can you review the plan?"), std::string::npos);
  EXPECT_NE(raw.find("FYI"), std::string::npos);
}

TEST_F(SendingCommands, ForwardWithJsonReportsTheSentMessage) {
  deliver_plan();
  ProgramRun result = run({"--json", "forward", "--account", account_arg(), "--uid", "1", "--to", "frank@example.test",
                           "--cc", "gina@example.test", "--bcc", "hal@example.test", "--body", "FYI"});
  ASSERT_EQ(result.exit_code, 0) << result.err << result.out;
  EXPECT_EQ(result.err, "");
  peers::CapturedMessage message = only_message();
  const std::string message_id = header(message.data, "Message-ID");
  // Protects the substr below: it throws for an empty header, and "<>" with its two characters
  // would leave an empty id to compare.
  ASSERT_GT(message_id.size(), 2u) << message.data;

  // A forward is a new message: no In-Reply-To, so the missing signature is
  // noted as for `send`.
  EXPECT_EQ(Json::parse(result.out), Json::parse(R"({
    "account": ")" + account_.name + R"(", "from": ")" + user_ + R"(",
    "message_id": ")" + message_id.substr(1, message_id.size() - 2) + R"(", "ok": true, "sent": true,
    "subject": "Fwd: Quarterly plan",
    "to": ["frank@example.test", "gina@example.test", "hal@example.test"],
    "warnings": [{"kind": "no-signature", "message": ")" + account_.name + R"( has no signature set."}]})"));
  // The parsed object sorts its keys and so forgets the written order; the names are read from the
  // printed text instead.
  EXPECT_EQ(top_level_keys(result.out), (std::vector<std::string>{"account", "from", "message_id", "ok", "sent",
                                                                   "subject", "to", "warnings"}))
      << result.out;

  EXPECT_EQ(message.rcpt_to,
            (std::vector<std::string>{"frank@example.test", "gina@example.test", "hal@example.test"}));
  // To and Cc each keep only their own address, while the blind one shows up in the envelope and
  // the report.
  EXPECT_EQ(header(message.data, "To"), "frank@example.test");
  EXPECT_EQ(header(message.data, "Cc"), "gina@example.test");
  EXPECT_FALSE(has_header(message.data, "Bcc")) << message.data;
  EXPECT_EQ(header(message.data, "Subject"), "Fwd: Quarterly plan");
  EXPECT_FALSE(has_header(message.data, "References"));
  // The new text, then the forwarded message with its sender and subject.
  const Bodies bodies = bodies_of(message.data);
  // rfind with position 0 can only match at the very beginning, so 0 means the text starts this
  // way. What follows the quoted line is left open.
  EXPECT_EQ(bodies.text.rfind("FYI\n\n\n---------- Forwarded message ----------\n"
                              "From: Bob Sender <bob@example.test>\nSubject: Quarterly plan\n\n"
                              "Can you review the plan?",
                              0),
            0u)
      << bodies.text;
  // In the HTML part the angle brackets around the address must be escaped, or they would be read
  // as a tag.
  EXPECT_NE(bodies.html.find("From: Bob Sender &lt;bob@example.test&gt;<br>Subject: Quarterly plan"),
            std::string::npos)
      << bodies.html;

  std::vector<std::string> sent = folder_messages("Sent");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(header(sent[0], "Message-ID"), message_id);
}

TEST_F(SendingCommands, AnsweringAMessageThatIsNotThereIsNotFound) {
  // The inbox holds a message, so the failure is about UID 99 and not about an empty folder.
  deliver_plan();
  for (const char* command : {"reply", "forward"}) {
    // Giving --to rules out the missing-recipient refusal of a forward, which would exit with 1
    // instead of 4.
    ProgramRun result = run({command, "--account", account_arg(), "--uid", "99", "--to", "x@example.test"});
    EXPECT_EQ(result.exit_code, 4) << command << "\n" << result.err;
    EXPECT_EQ(result.err, "no message with UID 99 in folder INBOX\n") << command;
  }
  EXPECT_TRUE(captured().empty());
}

TEST_F(SendingCommands, DraftIsFiledInDraftsWithoutSending) {
  ProgramRun result = run({"draft", "--account", account_arg(), "--subject", "Half done", "--body", "to be continued",
                           "--bcc", "quiet@example.test"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "Saved to " + account_.name + "'s Drafts\n");
  // Neither recipient, subject nor body is given: a draft may be empty where a message to be sent
  // may not.
  ProgramRun json = run({"--json", "draft", "--account", account_arg()});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // The braces build an object, because each inner pair starts with a string. Comparing it whole
  // shows that the report has just these two members.
  EXPECT_EQ(Json::parse(json.out), (Json{{"message", "Saved to " + account_.name + "'s Drafts"}, {"ok", true}}));

  std::vector<std::string> drafts = folder_messages("Drafts");
  // Both runs must have filed a draft, the empty one included.
  ASSERT_EQ(drafts.size(), 2u);
  EXPECT_EQ(header(drafts[0], "Subject"), "Half done");
  EXPECT_NE(drafts[0].find("to be continued"), std::string::npos);
  EXPECT_TRUE(captured().empty());
  // Searches for the bare word, so it rules out the "Sent from" entry as well as the one about a
  // copy that could not be filed.
  EXPECT_EQ(log_text(config_dir()).find("Sent"), std::string::npos);
}

TEST_F(SendingCommands, DraftRefusals) {
  // A line break let through here would turn the rest of the value into a header line of its own,
  // so the address is refused even for a draft.
  ProgramRun control = run({"draft", "--account", account_arg(), "--to", "a@example.test\nBcc: b@example.test"});
  EXPECT_EQ(control.exit_code, 1);
  EXPECT_NE(control.err.find("it contains a line break, tab or other control character."), std::string::npos)
      << control.err;

  // The Drafts folder is looked up first. A POP3 account has no folder but
  // its inbox; a paused account's folder list cannot be loaded, so neither
  // gets as far as the paused or POP3 refusal.
  struct Case {
    const char* name;
    std::function<void(Account&)> change;
  };
  const std::vector<Case> cases = {
      {"POP3 account",
       [&](Account& account) {
         // The kind and the port have to change together, as the test server offers POP3 on a
         // separate port.
         account.incoming.kind = IncomingKind::pop3;
         account.incoming.port = server_.pop3_port();
       }},
      {"paused account", [](Account& account) { account.paused = true; }},
  };
  // Each case starts from this unchanged IMAP account, so the POP3 settings of the first do not
  // leak into the paused one.
  const Account imap = account_;
  for (const Case& c : cases) {
    Account changed = imap;
    c.change(changed);
    account_ = save(changed);
    ProgramRun result = run({"draft", "--account", account_arg(), "--subject", "x"});
    EXPECT_EQ(result.exit_code, 1) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err, "this account has no Drafts folder\n") << c.name;
  }
  // Holds for all three runs above, the refused address included.
  EXPECT_TRUE(folder_messages("Drafts").empty());
}

TEST_F(SendingCommands, SmtpRefusalFailsTheCommandAndNothingIsFiled) {
  // Makes the server turn down the recipient, a step before the message text is transferred.
  smtp_.refuse("rcpt", 550, "5.1.1 No such user here");
  ProgramRun result = run({"send", "--account", account_arg(), "--to", "ann@example.test", "--subject", "x"});
  // Lifted right after the run and before the checks, so the refusal applies to this one command.
  smtp_.clear_refusals();
  EXPECT_EQ(result.exit_code, 4) << result.err;  // no such mailbox (5.1.1): not found
  // The server's own words must reach the user and not be replaced by a general sentence.
  EXPECT_NE(result.err.find("5.1.1 No such user here"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
  // A copy in Sent would claim a delivery that never happened, so none may exist after a refusal.
  EXPECT_TRUE(folder_messages("Sent").empty());
}

TEST_F(SendingCommands, AFailedSentCopyIsOnlyLogged) {
  // Shows that filing works while the folder is writable, and sets the count of one that is
  // compared again at the end.
  ProgramRun first = run({"send", "--account", account_arg(), "--to", "ann@example.test", "--subject", "One"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_EQ(folder_messages("Sent").size(), 1u);

  // Dovecot's mail user can no longer write into Sent.
  namespace fs = std::filesystem;
  // In the Maildir layout the folder Sent is the directory .Sent, with its messages spread over
  // tmp, new and cur.
  const fs::path sent = server_.dir() / "mail" / user_ / "Maildir" / ".Sent";
  for (const char* part : {"tmp", "new", "cur"}) {
    // Read and execute still allow listing and opening the messages, but no new file can be
    // created.
    fs::permissions(sent / part, fs::perms::owner_read | fs::perms::owner_exec);
  }
  ProgramRun second = run({"send", "--account", account_arg(), "--to", "ann@example.test", "--subject", "Two"});
  // Restored before any check, so a failing one cannot leave the folder locked and folder_messages
  // can read it again.
  for (const char* part : {"tmp", "new", "cur"}) fs::permissions(sent / part, fs::perms::all);

  // The message has already gone out, so the command must report success; a failure could lead the
  // user to send it twice.
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "Sent from " + user_ + " to ann@example.test\nNote: " + account_.name +
                            " has no signature set.\n");
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(captured().size(), 2u);
  // Still only the copy of "One"; the copy of "Two" is missing, and the log is the place that says
  // so.
  EXPECT_EQ(folder_messages("Sent").size(), 1u);
  EXPECT_NE(log_text(config_dir()).find("Sent, but could not file a copy in Sent: "), std::string::npos)
      << log_text(config_dir());
}

TEST_F(SendingCommands, APop3AccountGetsNoSentCopy) {
  Account pop = account_;
  // Only the incoming side changes. Sending goes on through the same SMTP server, which is why the
  // message must still be captured.
  pop.incoming.kind = IncomingKind::pop3;
  pop.incoming.port = server_.pop3_port();
  account_ = save(pop);
  ProgramRun result = run({"send", "--account", account_arg(), "--to", "ann@example.test", "--subject", "By POP"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(captured().size(), 1u);
  EXPECT_TRUE(folder_messages("Sent").empty());
  // Tells a copy that was never attempted from one that failed: a POP3 account skips the filing,
  // so the log must hold no complaint.
  EXPECT_EQ(log_text(config_dir()).find("could not file a copy"), std::string::npos);
}

TEST_F(SendingCommands, APausedAccountStillSendsAtOnce) {
  Account paused = account_;
  // A pause stops a draft from being saved, as DraftRefusals shows, but must not hold back a
  // message.
  paused.paused = true;
  account_ = save(paused);
  ProgramRun result = run({"send", "--account", account_arg(), "--to", "ann@example.test", "--subject", "x"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Only the beginning is compared, which leaves room for the signature note that follows.
  EXPECT_EQ(result.out.rfind("Sent from " + user_ + " to ann@example.test\n", 0), 0u) << result.out;
  EXPECT_EQ(captured().size(), 1u);
}

}  // namespace
}  // namespace tovra::cli::sending_testing
