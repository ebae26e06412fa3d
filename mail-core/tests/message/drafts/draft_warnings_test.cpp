/*
 * Pins what a user is told before a draft is sent, and which drafts can't be sent. draft_warnings
 * takes the draft, the sending account and the switch for the attachment reminder, and returns
 * warnings in a fixed order: recipients, addresses, subject, attachment, signature. Most tests
 * start from a draft and an account that draw no warning and change one thing, so a whole-list
 * comparison also shows that nothing else was raised. check_recipient_addresses is tested apart;
 * it stops at the first address with a control character and returns an error.
 */
#include "message/drafts/draft_warnings.hpp"

#include <gtest/gtest.h>

#include "message/drafts/recipient_check.hpp"

namespace tovra {

// googletest finds PrintTo through the namespace of the printed type, so both overloads stand in
// tovra, ahead of the unnamed namespace. Without them a failed comparison would not show the kind
// by its spelling.
void PrintTo(DraftWarningKind kind, std::ostream* out) { *out << json::spelling(kind); }
void PrintTo(const DraftWarning& warning, std::ostream* out) {
  *out << json::spelling(warning.kind) << ": " << warning.message;
}

namespace {

using Kind = DraftWarningKind;

// One of the signature's two texts is empty and the other holds "Ann". That is enough to count as
// set, as GoodDraftHasNone shows.
Account signed_account() {
  Account account;
  account.id = "acc-1";
  account.name = "Work";
  account.email = "me@example.test";
  account.signature = Signature{"", "Ann", true, true, true};
  return account;
}

// Differs from signed_account() in the signature alone, so a different result can be put down to
// it.
Account unsigned_account() {
  Account account = signed_account();
  account.signature = Signature::absent();
  return account;
}

// A draft that draws no warning at all.
Draft good_draft() {
  Draft draft;
  draft.account_id = "acc-1";
  draft.to = {{"Bob", "bob@example.test"}};
  draft.subject = "Plans";
  draft.body_text = "See you";
  return draft;
}

// Drops the messages, for tests where just the order of the warnings matters.
std::vector<Kind> kinds(const std::vector<DraftWarning>& warnings) {
  std::vector<Kind> out;
  for (const auto& w : warnings) out.push_back(w.kind);
  return out;
}

TEST(DraftWarnings, GoodDraftHasNone) {
  EXPECT_TRUE(draft_warnings(good_draft(), signed_account(), true).empty());
}

// The three lists replace those of the good draft, so a row with empty lists really has no
// recipient.
struct AddressCase {
  const char* name;
  std::vector<MessageContact> to, cc, bcc;
  std::vector<DraftWarning> expected;
};

TEST(DraftWarnings, RecipientsAndAddresses) {
  // The tail of the message from the closing quote on; a row puts the opening quote and the
  // trimmed address before it.
  const std::string bad = "\" doesn't look like an email address.";
  // An entry counts as a recipient once its address is not blank, so "bob" draws one warning and "
  // " draws two. Addresses are judged after trimming, and a bad one gets a single sentence: the
  // line-break row also has a blank inside, and the 5000-letter row also lacks an at sign, yet
  // neither is reported twice. The longest address accepted has 64 + 1 + 189 = 254 bytes; 255 is
  // refused. An overlong address is cut to 1000 letters and an ellipsis in the message. The NUL
  // row gives its length, 16 letters plus one, because a plain literal would end at the NUL.
  const AddressCase cases[] = {
      {"no-lists", {}, {}, {}, {{Kind::no_recipient, "This message has no recipient."}}},
      {"no-at-sign-is-still-a-recipient", {{"", "bob"}}, {}, {}, {{Kind::bad_address, "\"bob" + bad}}},
      {"blank-entry",
       {{"Bob", "   "}},
       {},
       {},
       {{Kind::no_recipient, "This message has no recipient."}, {Kind::bad_address, "\"" + bad}}},
      {"trimmed-before-judged", {{"", " \tbob@example.test \n"}}, {}, {}, {}},
      {"at-sign-first", {{"", "@example.test"}}, {}, {}, {{Kind::bad_address, "\"@example.test" + bad}}},
      {"at-sign-last", {{"", " bob@ "}}, {}, {}, {{Kind::bad_address, "\"bob@" + bad}}},
      {"blank-inside", {{"", "bob smith@example.test"}}, {}, {}, {{Kind::bad_address, "\"bob smith@example.test" + bad}}},
      {"two-at-signs-pass", {{"", "a@b@example.test"}}, {}, {}, {}},
      {"no-break-space-inside-is-not-looked-at", {{"", "bob\u00a0x@example.test"}}, {}, {}, {}},
      {"one-per-bad-entry-to-cc-bcc-order",
       {{"", "x"}},
       {{"", "good@example.test"}, {"", "y"}},
       {{"", "z@"}},
       {{Kind::bad_address, "\"x" + bad}, {Kind::bad_address, "\"y" + bad}, {Kind::bad_address, "\"z@" + bad}}},
      {"bcc-alone-is-a-recipient", {}, {}, {{"", "hidden@example.test"}}, {}},
      {"line-break-inside",
       {{"", "bob@example.test\r\nRCPT TO:<eve@example.test>"}},
       {},
       {},
       {{Kind::bad_address,
         "\"bob@example.test\\r\\nRCPT TO:<eve@example.test>\" can't be used as an email address: it contains a "
         "line break, tab or other control character."}}},
      {"tab-inside",
       {},
       {{"", "bob\t@example.test"}},
       {},
       {{Kind::bad_address,
         "\"bob\\t@example.test\" can't be used as an email address: it contains a line break, tab or other control "
         "character."}}},
      {"nul-at-end",
       {},
       {},
       {{"", std::string("bob@example.test\0", 17)}},
       {{Kind::bad_address,
         "\"bob@example.test\\x00\" can't be used as an email address: it contains a line break, tab or other "
         "control character."}}},
      {"longest-address-passes", {{"", std::string(64, 'b') + "@" + std::string(189, 'e')}}, {}, {}, {}},
      {"one-byte-longer",
       {{"", std::string(64, 'b') + "@" + std::string(190, 'e')}},
       {},
       {},
       {{Kind::bad_address, "\"" + std::string(64, 'b') + "@" + std::string(190, 'e') +
                                "\" can't be used as an email address: it is longer than mail servers accept."}}},
      {"cut-short-for-showing",
       {{"", "o\u0301\u0301@x.invalid\u2026"}},
       {},
       {},
       {{Kind::bad_address,
         "\"o\u0301\u0301@x.invalid\u2026\" can't be used as an email address: it is longer than mail servers accept."}}},
      {"a-long-one-named-bounded",
       {{"", std::string(5000, 'a')}},
       {},
       {},
       {{Kind::bad_address, "\"" + std::string(1000, 'a') + "\u2026\" can't be used as an email address: it is longer "
                            "than mail servers accept."}}},
  };
  // Name and subject, body and signature stay those of the good draft and account, so the expected
  // list holds address warnings alone.
  for (const auto& c : cases) {
    Draft draft = good_draft();
    draft.to = c.to;
    draft.cc = c.cc;
    draft.bcc = c.bcc;
    EXPECT_EQ(draft_warnings(draft, signed_account(), true), c.expected) << c.name;
  }
}

TEST(DraftWarnings, Subject) {
  // A subject of nothing but white space is treated as none.
  for (const char* subject : {"", "  ", "\t\r\n"}) {
    Draft draft = good_draft();
    draft.subject = subject;
    EXPECT_EQ(draft_warnings(draft, signed_account(), true),
              (std::vector<DraftWarning>{{Kind::no_subject, "This message has no subject."}}))
        << '"' << subject << '"';
  }
}

TEST(MentionsAttachment, WholeWordsOnly) {
  // Letters and digits of any script seen here extend a word, so "attaché", "attach2" and
  // "日本attached" don't match, while blanks, punctuation, dashes and stray bytes end one.
  // "ci-joint" is looked for with its single hyphen, although a hyphen separates words elsewhere,
  // as in "re-attached". The literal "\xff" "attached" is split because the hex escape would
  // otherwise take in the following "a" as a digit.
  const std::pair<const char*, bool> cases[] = {
      {"See the attached file", true},
      {"ATTACHMENT:", true},
      {"two attachments.", true},
      {"I attach it", true},
      {"attaching now", true},
      {"enclosed", true},
      {"Anbei der Bericht", true},
      {"im ANHANG", true},
      {"te adjunto", true},
      {"re-attached", true},
      {"—attached—", true},
      {"\xff" "attached", true},  // a stray byte separates words
      {"attaché", false},
      {"ATTACHÉ", false},
      {"attachmentx", false},
      {"attach2", false},
      {"①attached", false},  // a number of another script is part of the word
      {"日本attached", false},
      {"unattached", false},
      {"voir ci-joint le rapport", true},
      {"CI-JOINT", true},
      {"ci-jointe", false},
      {"ci joint", false},
      {"ci--joint", false},
      {"xci-joint", false},
      {"ci-joint2", false},
      {"nothing here", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(mentions_attachment(text), expected) << text;
}

TEST(DraftWarnings, MissingAttachment) {
  const DraftWarning missing{Kind::missing_attachment, "This message mentions an attachment but doesn't have one."};
  Draft draft = good_draft();
  draft.body_text = "See the attached file";
  EXPECT_EQ(draft_warnings(draft, signed_account(), true), std::vector<DraftWarning>{missing});
  EXPECT_TRUE(draft_warnings(draft, signed_account(), false).empty()) << "reminder off";
  // A path is enough for an attachment to count; its name and type may be empty.
  draft.attachments.push_back({"/tmp/file.pdf", "", ""});
  EXPECT_TRUE(draft_warnings(draft, signed_account(), true).empty()) << "something is attached";

  Draft html = good_draft();
  html.body_text = "";
  html.body_html = "<p>See the <b>Attached</b> plan</p>";
  EXPECT_EQ(draft_warnings(html, signed_account(), true), std::vector<DraftWarning>{missing}) << "HTML body as text";

  // The word stands in an attribute and in a comment, neither of which a reader of the message
  // sees.
  Draft markup_only = good_draft();
  markup_only.body_html = "<img alt=x src=\"attached.png\"><!-- attached -->";
  EXPECT_TRUE(draft_warnings(markup_only, signed_account(), true).empty()) << "markup is not text";

  Draft split = good_draft();
  split.body_text = "attach";
  split.body_html = "<p>ed</p>";
  EXPECT_EQ(draft_warnings(split, signed_account(), true), std::vector<DraftWarning>{missing})
      << "the two bodies are joined with a blank, so attach stands alone";

  Draft subject_only = good_draft();
  subject_only.subject = "Attached: report";
  EXPECT_TRUE(draft_warnings(subject_only, signed_account(), true).empty()) << "the subject is not searched";
}

TEST(DraftWarnings, Signature) {
  // The sentence takes the account's name, "Work", not its address.
  const DraftWarning none{Kind::no_signature, "Work has no signature set."};
  Draft draft = good_draft();
  EXPECT_EQ(draft_warnings(draft, unsigned_account(), true), std::vector<DraftWarning>{none});

  // Both texts are blanked, since either one with visible text would count as a signature.
  Account blank = signed_account();
  blank.signature.text = " \n";
  blank.signature.html = "  ";
  EXPECT_EQ(draft_warnings(draft, blank, true), std::vector<DraftWarning>{none}) << "white space only";

  Account off = signed_account();
  off.signature.on_new = false;
  EXPECT_TRUE(draft_warnings(draft, off, true).empty()) << "a set signature that is switched off is no warning";

  draft.in_reply_to = "orig@example.test";
  EXPECT_TRUE(draft_warnings(draft, unsigned_account(), true).empty()) << "replies are not warned about";
  draft.in_reply_to = "  ";
  EXPECT_EQ(draft_warnings(draft, unsigned_account(), true), std::vector<DraftWarning>{none})
      << "a blank in_reply_to is a new message";
}

// Five kinds but six warnings: the blank entries in To and Bcc are each a bad address, and with no
// usable entry left there is no recipient either.
TEST(DraftWarnings, AllFiveInOrder) {
  Draft draft;
  draft.account_id = "acc-1";
  draft.to = {{"", " "}};
  draft.bcc = {{"Bob", ""}};
  draft.body_html = "<p>Please find enclosed</p>";
  const auto warnings = draft_warnings(draft, unsigned_account(), true);
  EXPECT_EQ(kinds(warnings), (std::vector<Kind>{Kind::no_recipient, Kind::bad_address, Kind::bad_address,
                                                Kind::no_subject, Kind::missing_attachment, Kind::no_signature}));
  // Switching the reminder off removes the attachment warning and leaves the others in their
  // order.
  EXPECT_EQ(kinds(draft_warnings(draft, unsigned_account(), false)),
            (std::vector<Kind>{Kind::no_recipient, Kind::bad_address, Kind::bad_address, Kind::no_subject,
                               Kind::no_signature}));

  // A missing recipient and a bad address stop the sending; the subject, attachment and signature
  // warnings leave the choice to the user.
  std::vector<bool> refused;
  for (const auto& w : warnings) refused.push_back(refuses_sending(w));
  EXPECT_EQ(refused, (std::vector<bool>{true, true, true, false, false, false}));
}

// Kinds are written with hyphens, not the underscores of the enumerators, and must keep that
// spelling for whoever reads the JSON. A quote or backslash in the message is escaped once more on
// writing.
TEST(DraftWarnings, JsonForm) {
  const std::vector<DraftWarning> warnings = {{Kind::no_recipient, "This message has no recipient."},
                                              {Kind::bad_address, "\"a\\\"b\" doesn't look like an email address."},
                                              {Kind::no_subject, "s"},
                                              {Kind::missing_attachment, "m"},
                                              {Kind::no_signature, "n"}};
  EXPECT_EQ(json::compact(serialize_draft_warnings(warnings)),
            R"([{"kind":"no-recipient","message":"This message has no recipient."},)"
            R"({"kind":"bad-address","message":"\"a\\\"b\" doesn't look like an email address."},)"
            R"({"kind":"no-subject","message":"s"},{"kind":"missing-attachment","message":"m"},)"
            R"({"kind":"no-signature","message":"n"}])");
  EXPECT_EQ(json::compact(serialize_draft_warnings({})), "[]");
}

TEST(CheckRecipientAddresses, RefusesControlCharactersAnywhereInTheLists) {
  Draft draft = good_draft();
  draft.cc = {{"Name\r\nwith break", "carol@example.test"}};  // names are encoded when written, never refused
  draft.bcc = {{"", "dave@example.test\r\n"}};                // trimmed away, as every sender trims it
  EXPECT_TRUE(check_recipient_addresses(draft).ok());

  // The addresses are std::string because one holds a NUL. Its length of 15 is 6 bytes before the
  // NUL, the NUL itself and 8 after. ESC and DEL stand at the end to show that trimming does not
  // remove them as it removes CR LF.
  const std::pair<const char*, std::string> cases[] = {
      {"to-line-feed", "a@example.test\nBcc: eve@example.test"},
      {"cc-carriage-return", "a\r@example.test"},
      {"bcc-tab", "a\t@example.test"},
      {"nul", std::string("a@exam\0ple.test", 15)},
      {"escape", "a@example.test\x1b"},
      {"delete", "a@example.test\x7f"},
  };
  // i % 3 deals the six rows out over the lists: 0 and 3 go to To, 1 and 4 to Cc, 2 and 5 to Bcc.
  // For To the bad entry follows a good one, so a check that looked at the first entry alone would
  // fail.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Draft bad = good_draft();
    std::vector<MessageContact>& list = i % 3 == 0 ? bad.to : i % 3 == 1 ? bad.cc : bad.bcc;
    list.push_back({"", cases[i].second});
    Status status = check_recipient_addresses(bad);
    ASSERT_FALSE(status.ok()) << cases[i].first;
    EXPECT_TRUE(status.error().ends_with(
        "\" can't be used as an email address: it contains a line break, tab or other control character."))
        << status.error();
    // Control characters are shown as escapes such as \n, so an address can't break the sentence
    // into lines of its own making.
    EXPECT_EQ(status.error().find_first_of("\r\n\t"), std::string::npos) << "the sentence stays on one line";
  }

  // Two bad addresses give one error, for the first in list order.
  Draft first = good_draft();
  first.to = {{"", "one\n@example.test"}, {"", "two\n@example.test"}};
  EXPECT_EQ(check_recipient_addresses(first).error(),
            "\"one\\n@example.test\" can't be used as an email address: it contains a line break, tab or other "
            "control character.");
}

}  // namespace
}  // namespace tovra
