/*
 * Pins how a reply or forward draft is made from an opened message: who it goes to, its subject,
 * its threading and the quotation below it. The first tests fill a MessageView by hand; the later
 * ones send raw mail through the renderer first, so the two steps are checked together. A reply
 * quotes with an attribution and "> " marks, a forward puts a short header block above the
 * unmarked body. Dates appear in local time, so tests that compare them set a fixed zone before
 * building the draft. build_reply also counts the recipients dropped at the bound, and a notice is
 * made from that count.
 */
#include "message/drafts/reply_forward.hpp"

#include <gtest/gtest.h>

#include "message/pdf/fixed_zone.hpp"
#include "message/render/render.hpp"
#include "message/render/shown_envelope.hpp"

namespace tovra {
namespace {

using testing::FixedZone;

constexpr std::int64_t kJune9 = 1781000000;  // Tue 2026-06-09 10:13:20 UTC

// The address is what a reply to all leaves out of Cc, and the id is what the draft is filed
// under.
Account me() {
  Account account;
  account.id = "acc-me";
  account.name = "Work";
  account.email = "me@example.test";
  return account;
}

// A message with a sender and a body but no To, Cc, Reply-To or references; each test adds just
// the fields it is about.
MessageView message_from(MessageContact from) {
  MessageView view;
  view.envelope.from = std::move(from);
  view.envelope.subject = "Lunch";
  view.envelope.message_id = "m1@example.test";
  view.envelope.date = kJune9;
  view.html = "<p>Hello</p>";
  view.text = "Hello";
  return view;
}

const MessageContact kAnn{"Ann", "ann@example.test"};
const MessageContact kBob{"Bob", "bob@example.test"};
const MessageContact kCarol{"Carol", "carol@example.test"};

// Rows are filled by position: the message's Reply-To, To and Cc come before its sender, then the
// mode, then the draft's two lists.
struct RecipientCase {
  const char* name;
  std::vector<MessageContact> reply_to, to, cc;
  MessageContact from;
  bool reply_all;
  std::vector<MessageContact> expected_to, expected_cc;
};

// To takes the Reply-To entries, or the sender if there are none, and drops blank addresses. A
// reply to all fills Cc from the message's To and then its Cc, leaving out the account's own
// address, addresses already in To, and repeats. The own address is left out of Cc alone: as a
// Reply-To it stays in To.
TEST(ReplyDraft, Recipients) {
  const RecipientCase cases[] = {
      {"sender-only", {}, {kBob}, {kCarol}, kAnn, false, {kAnn}, {}},
      {"reply-to-wins-over-sender", {{"List", "list@example.test"}}, {}, {}, kAnn, false,
       {{"List", "list@example.test"}}, {}},
      {"reply-all-copies-to-then-cc", {}, {kBob}, {kCarol}, kAnn, true, {kAnn}, {kBob, kCarol}},
      {"reply-all-skips-own-address-in-other-case", {}, {{"Me", "ME@Example.TEST"}, kBob}, {}, kAnn, true, {kAnn},
       {kBob}},
      {"reply-all-keeps-first-of-repeats", {}, {kBob}, {{"Bobby", "BOB@example.test"}, kCarol}, kAnn, true, {kAnn},
       {kBob, kCarol}},
      {"reply-all-skips-sender-listed-in-cc", {}, {kBob}, {{"Ann again", "ann@example.test"}}, kAnn, true, {kAnn},
       {kBob}},
      {"reply-all-skips-reply-to-entries", {{"List", "list@example.test"}}, {{"", "LIST@example.test"}, kBob}, {},
       kAnn, true, {{"List", "list@example.test"}}, {kBob}},
      {"reply-all-compares-untrimmed", {}, {kBob, {"", " bob@example.test "}}, {}, kAnn, true, {kAnn},
       {kBob, {"", " bob@example.test "}}},
      {"own-address-stays-in-to", {{"Me", "me@example.test"}}, {}, {}, kAnn, true, {{"Me", "me@example.test"}}, {}},
      {"blank-sender-removed-from-to", {}, {{"Nobody", ""}, kBob}, {}, {"Ghost", "  "}, true, {},
       {{"Nobody", ""}, kBob}},
      {"blank-to-entry-removed-cc-not-checked", {{"", ""}, {"", "  "}, kBob}, {}, {{"X", "\t"}}, kAnn, true, {kBob},
       {{"X", "\t"}}},
      {"empty-sender-matches-empty-to-entry", {}, {{"Empty", ""}}, {}, {"", ""}, true, {}, {}},
  };
  for (const auto& c : cases) {
    MessageView view = message_from(c.from);
    view.reply_to = c.reply_to;
    view.envelope.to = c.to;
    view.cc = c.cc;
    Draft draft = build_reply_draft(view, me(), c.reply_all);
    EXPECT_EQ(draft.to, c.expected_to) << c.name;
    EXPECT_EQ(draft.cc, c.expected_cc) << c.name;
    EXPECT_TRUE(draft.bcc.empty()) << c.name;
  }
}

TEST(ReplyDraft, Subjects) {
  // The subject is trimmed, and a leading "re:" in any case, with or without a blank after it, is
  // kept as it stands. "Re" lacks the colon and "Réunion" merely starts alike, so both get the
  // prefix.
  const std::pair<const char*, const char*> cases[] = {
      {"Re: Lunch", "Re: Lunch"}, {"  RE:Lunch \t", "RE:Lunch"}, {"Lunch", "Re: Lunch"},
      {"Re", "Re: Re"},           {"Réunion", "Re: Réunion"},    {"", "Re: "},
      {"  ", "Re: "},             {"rE:", "rE:"},                {"Fwd: Plan", "Re: Fwd: Plan"},
  };
  for (const auto& [subject, expected] : cases) {
    MessageView view = message_from(kAnn);
    view.envelope.subject = subject;
    EXPECT_EQ(build_reply_draft(view, me(), false).subject, expected) << '"' << subject << '"';
  }
}

TEST(ReplyDraft, ThreadingAndEmptyFields) {
  MessageView view = message_from(kAnn);
  // The draft's references are the message's own list with its Message-ID added at the end. The
  // message's In-Reply-To is set here but does not show up separately in the result.
  view.references = {"root@example.test", "mid@example.test"};
  view.in_reply_to = "mid@example.test";
  view.attachments.push_back(AttachmentInfo{0, "a.pdf", "application/pdf", 3, false, ""});
  Draft draft = build_reply_draft(view, me(), true);
  EXPECT_EQ(draft.account_id, "acc-me");
  EXPECT_EQ(draft.in_reply_to, "m1@example.test");
  EXPECT_EQ(draft.references,
            (std::vector<std::string>{"root@example.test", "mid@example.test", "m1@example.test"}));
  EXPECT_TRUE(draft.body_html.empty());
  EXPECT_TRUE(draft.body_text.empty());
  EXPECT_TRUE(draft.attachments.empty());
  EXPECT_FALSE(draft.request_receipt);

  // With nothing to point at, In-Reply-To stays empty and no empty id is added to the references.
  view.envelope.message_id = "";
  draft = build_reply_draft(view, me(), false);
  EXPECT_EQ(draft.in_reply_to, "");
  EXPECT_EQ(draft.references, view.references) << "no Message-ID: the references unchanged";
}

TEST(ReplyDraft, QuotationWithAttribution) {
  // POSIX zone texts count hours west of UTC, so XST-2 is two hours ahead and 10:13 becomes 12:13.
  FixedZone zone("XST-2");
  MessageView view = message_from({" Ann Ö ", "ann@example.test"});
  view.html = "<p>Hi &amp; <b>bye</b></p>";
  view.text = "Hi\r\nbye\n";
  Draft draft = build_reply_draft(view, me(), false);
  // The sender's name is trimmed, and its angle brackets are escaped in the HTML form but plain in
  // the text form. The message's HTML goes into the blockquote as it is: escaping it again would
  // show its tags to the reader.
  EXPECT_EQ(draft.quoted_html,
            "<p class=\"mail-attribution\">On Tue, 9 Jun 2026 at 12:13, Ann Ö &lt;ann@example.test&gt; wrote:</p>"
            "<blockquote class=\"mail-quote\"><p>Hi &amp; <b>bye</b></p></blockquote>");
  EXPECT_EQ(draft.quoted_text, "\n\nOn Tue, 9 Jun 2026 at 12:13, Ann Ö <ann@example.test> wrote:\n> Hi\n> bye\n");

  // Without a name the address stands alone, with no brackets, and a date that can't be
  // represented is left out together with its comma.
  view.envelope.from = {"", "ann@example.test"};
  view.envelope.date = 253402207201;  // past the last representable date
  view.text = "";
  draft = build_reply_draft(view, me(), false);
  EXPECT_EQ(draft.quoted_html,
            "<p class=\"mail-attribution\">On ann@example.test wrote:</p>"
            "<blockquote class=\"mail-quote\"><p>Hi &amp; <b>bye</b></p></blockquote>");
  EXPECT_EQ(draft.quoted_text, "\n\nOn ann@example.test wrote:\n\n") << "empty text: no quoted lines";
}

TEST(QuotePlainText, Lines) {
  // Lines end at a line feed, and one carriage return before it goes too; in "a\r\r\nb" the other
  // one stays. A final line feed closes the last line and doesn't open another, so "a\r\nb\n"
  // gives two lines and "x\n\n" gives "x" and one empty line. Empty text gives no line at all, but
  // a lone line feed gives one.
  const std::pair<const char*, const char*> cases[] = {
      {"a\r\nb\n", "> a\n> b"}, {"a\n\nb", "> a\n> \n> b"}, {"", ""},          {"\n", "> "},
      {"a\r", "> a"},           {"a\r\r\nb", "> a\r\n> b"}, {"x\n\n", "> x\n> "}, {"> old", "> > old"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(quote_plain_text(text), expected) << '"' << text << '"';
}

TEST(ForwardDraft, Subjects) {
  // "fwd:" counts in any case and without a following blank. "FW:" is kept when a blank follows,
  // as in "FW: Plan"; "FW:report" and "Fw:Plan" get the prefix like an ordinary word with a colon.
  const std::pair<const char*, const char*> cases[] = {
      {"Fwd: Plan", "Fwd: Plan"}, {"FW: Plan", "FW: Plan"},   {"Fw:Plan", "Fwd: Fw:Plan"},
      {"Fw", "Fwd: Fw"},          {"FW:report", "Fwd: FW:report"}, {"", "Fwd: "},
      {" fwd:x ", "fwd:x"},       {"Re: Plan", "Fwd: Re: Plan"}, {"Fwd", "Fwd: Fwd"},
  };
  for (const auto& [subject, expected] : cases) EXPECT_EQ(forward_subject(subject), expected) << '"' << subject << '"';
}

// A forward starts a new conversation: no recipients, no In-Reply-To, no references, even though
// the message has some. Attachments are not carried over by this step either.
TEST(ForwardDraft, HeaderBlockAndNoRecipients) {
  MessageView view = message_from(kAnn);
  view.envelope.subject = "  Plan & <b>  ";
  view.reply_to = {kBob};
  view.envelope.to = {kCarol};
  view.references = {"root@example.test"};
  view.text = "Body\r\ntext";
  view.attachments.push_back(AttachmentInfo{0, "a.pdf", "application/pdf", 3, false, ""});
  Draft draft = build_forward_draft(view, me());
  EXPECT_EQ(draft.account_id, "acc-me");
  // The draft's own subject is trimmed, while the header block below repeats the message's subject
  // with its blanks: one blank after the colon and two of its own make three.
  EXPECT_EQ(draft.subject, "Fwd: Plan & <b>");
  EXPECT_TRUE(draft.to.empty() && draft.cc.empty() && draft.bcc.empty());
  EXPECT_EQ(draft.in_reply_to, "");
  EXPECT_TRUE(draft.references.empty());
  EXPECT_TRUE(draft.attachments.empty());
  EXPECT_EQ(draft.quoted_html,
            "<p class=\"mail-attribution\">---------- Forwarded message ----------</p>"
            "<p class=\"mail-attribution\">From: Ann &lt;ann@example.test&gt;<br>Subject:   Plan &amp; &lt;b&gt;  </p>"
            "<p>Hello</p>");
  // The body follows as it is, with its CR LF and without "> " marks, unlike in a reply.
  EXPECT_EQ(draft.quoted_text,
            "\n\n---------- Forwarded message ----------\nFrom: Ann <ann@example.test>\nSubject:   Plan & <b>  \n\n"
            "Body\r\ntext");
}

// From received bytes through the renderer, as both programs build them.
MessageView rendered(std::string raw) {
  std::string crlf;
  // Mail lines end in CR LF. A carriage return goes before every line feed, so the texts passed in
  // must use bare line feeds; one that already had CR LF would get a second carriage return.
  for (char c : raw) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return render_message(crlf, {});
}

// Two kinds of content are handled differently. The sender's name and the subject are plain text
// and get escaped when the draft is built; the body was already sanitised by the renderer and is
// quoted unchanged.
TEST(ReplyAndForwardOfRenderedMessages, HostileMarkupStaysInert) {
  FixedZone zone("UTC0");
  MessageView view = rendered(
      "From: \"<script>alert(1)</script>\" <evil@example.test>\n"
      "To: me@example.test\n"
      "Subject: <img src=x onerror=alert(2)>\n"
      "Date: Tue, 9 Jun 2026 10:13:20 +0000\n"
      "Message-ID: <h1@example.test>\n"
      "Content-Type: text/html; charset=utf-8\n\n"
      "<p onclick=\"steal()\">Hi<script>alert(3)</script><img src=https://t.example/p.gif></p>\n");
  ASSERT_EQ(view.envelope.from.address, "evil@example.test");

  Draft reply = build_reply_draft(view, me(), false);
  const std::string head =
      "<p class=\"mail-attribution\">On Tue, 9 Jun 2026 at 10:13, &lt;script&gt;alert(1)&lt;/script&gt; "
      "&lt;evil@example.test&gt; wrote:</p><blockquote class=\"mail-quote\">";
  EXPECT_EQ(reply.quoted_html, head + view.html + "</blockquote>") << "the view's sanitised HTML, unchanged";
  Draft forward = build_forward_draft(view, me());
  EXPECT_NE(forward.quoted_html.find("Subject: &lt;img src=x onerror=alert(2)&gt;</p>"), std::string::npos)
      << forward.quoted_html;
  // Looks for the live forms. The subject's image tag may appear as "&lt;img" but not as "<img
  // src=x", and neither the click handler nor the remote image's host may survive from the body.
  for (const Draft* draft : {&reply, &forward}) {
    for (const char* active : {"<script", "<img src=x", "onclick", "t.example"}) {
      EXPECT_EQ(draft->quoted_html.find(active), std::string::npos) << active << " in " << draft->quoted_html;
    }
  }
}

// A message to 100,000 people, the account's own address and a repeat among
// them: a reply to all addresses each of the first ones once, in the
// message's order, up to the bound, and counts those it leaves out.
TEST(ReplyDraft, AReplyToAllOfAHundredThousandRecipientsStopsAtTheBound) {
  constexpr std::size_t kRecipients = 100'000;
  MessageView view = message_from(kAnn);
  // Entry 5 becomes the account's own address and entry 7 repeats entry 3, both in other case, so
  // two of the entries must be left out as duplicates of known addresses, not for lack of room.
  for (std::size_t i = 0; i < kRecipients; ++i) {
    std::string address = "reader" + std::to_string(i) + "@example.test";
    if (i == 5) address = "ME@example.test";
    if (i == 7) address = "READER3@example.test";
    view.envelope.to.push_back({"", address});
  }
  view.cc = {kBob};
  ReplyDraft reply = build_reply(view, me(), true);
  EXPECT_EQ(reply.draft.to, (std::vector<MessageContact>{kAnn}));
  // Ann in To takes one place, which leaves 999 for Cc. Readers 0 to 1000 are 1001 entries, less
  // numbers 5 and 7, so the last one that fits is reader1000.
  ASSERT_EQ(reply.draft.cc.size(), kMaxMessageRecipients - 1);
  EXPECT_EQ(reply.draft.cc[4].address, "reader4@example.test");
  EXPECT_EQ(reply.draft.cc[5].address, "reader6@example.test") << "the account's own address is left out";
  EXPECT_EQ(reply.draft.cc[6].address, "reader8@example.test") << "a repeat is left out";
  EXPECT_EQ(reply.draft.cc.back().address, "reader1000@example.test");
  // All but the account's own, the repeat and the 999 addressed, Bob too.
  EXPECT_EQ(reply.recipients_left_out, kRecipients - 2 - (kMaxMessageRecipients - 1) + 1);
  // The count in the sentence is 100000 - 2 - 999 + 1 = 99000. Bob, alone in the message's Cc, is
  // the one added at the end.
  EXPECT_EQ(recipients_left_out_notice(reply),
            "This reply is addressed to the first 1000 recipients only; 99000 others were left out, as most mail "
            "servers refuse more in one message.");

  // A reply to the sender alone leaves no one out.
  const ReplyDraft to_sender = build_reply(view, me(), false);
  EXPECT_EQ(to_sender.recipients_left_out, 0u);
  EXPECT_EQ(recipients_left_out_notice(to_sender), "");
}

// An opened message carries each address list up to the bound and counts the
// rest, which a reply to all counts as left out.
TEST(ReplyAndForwardOfRenderedMessages, ListsPastTheBoundAreCountedAndLeftOut) {
  constexpr std::size_t kRecipients = 2 * kMaxMessageRecipients;
  std::string to, cc;
  // The comma is followed by a line break and a blank, which is how a long header is folded: a
  // line that starts with white space continues the header before it.
  for (std::size_t i = 0; i < kRecipients; ++i) {
    to += (i == 0 ? "" : ",\n ") + ("to" + std::to_string(i) + "@example.test");
    cc += (i == 0 ? "" : ",\n ") + ("cc" + std::to_string(i) + "@example.test");
  }
  MessageView view = rendered("From: Ann <ann@example.test>\nTo: " + to + "\nCc: " + cc +
                              "\nSubject: All\nMessage-ID: <all@example.test>\n\nHello\n");
  // The renderer keeps the first 1000 of 2000 entries in each list and puts the number of the rest
  // in to_more and cc_more.
  ASSERT_EQ(view.envelope.to.size(), kMaxMessageRecipients);
  EXPECT_EQ(view.envelope.to.back().address, "to999@example.test");
  EXPECT_EQ(view.envelope.to_more, kRecipients - kMaxMessageRecipients);
  ASSERT_EQ(view.cc.size(), kMaxMessageRecipients);
  EXPECT_EQ(view.cc_more, kRecipients - kMaxMessageRecipients);
  const ReplyDraft reply = build_reply(view, me(), true);
  EXPECT_EQ(reply.draft.to.size() + reply.draft.cc.size(), kMaxMessageRecipients);
  // Ann, 2000 To and 2000 Cc entries make 4001, of which 1000 are addressed and 3001 left out.
  // Entries the renderer had dropped are counted without their addresses being known.
  EXPECT_EQ(reply.recipients_left_out, 2 * kRecipients + 1 - kMaxMessageRecipients);
}

// The bound holds across the lists: more distinct To and Cc entries than it
// together stop at it, the rest counted.
TEST(ReplyDraft, ToAndCcTogetherStopAtTheBound) {
  MessageView view = message_from(kAnn);
  for (std::size_t i = 0; i < kMaxMessageRecipients; ++i) {
    view.envelope.to.push_back({"", "to" + std::to_string(i) + "@example.test"});
    view.cc.push_back({"", "cc" + std::to_string(i) + "@example.test"});
  }
  view.cc_more = 3;
  const ReplyDraft reply = build_reply(view, me(), true);
  ASSERT_EQ(reply.draft.to.size() + reply.draft.cc.size(), kMaxMessageRecipients);
  // Ann takes the first place, so 999 To entries fit, to0 to to998. Left out are to999, the 1000
  // Cc entries and the 3 the view had only counted: 1004.
  EXPECT_EQ(reply.draft.cc.back().address, "to998@example.test");
  EXPECT_EQ(reply.recipients_left_out, 1 + kMaxMessageRecipients + 3);
}

TEST(ReplyAndForwardOfRenderedMessages, EncodedNamesAndSubjects) {
  FixedZone zone("UTC0");
  // Names and the subject come as encoded words and must be decoded before the draft is built, or
  // the subject would be compared and prefixed in its encoded form. The date is 12:13 at +0200,
  // which is 10:13 in the zone set above.
  MessageView view = rendered(
      "From: =?UTF-8?B?Wm/DqyDDnG5hbA==?= <zoe@example.test>\n"
      "Reply-To: =?UTF-8?Q?=C3=89quipe?= <team@example.test>\n"
      "To: me@example.test, =?UTF-8?Q?J=C3=B6rg?= <joerg@example.test>\n"
      "Cc: Me Again <ME@example.test>\n"
      "Subject: =?UTF-8?Q?R=C3=A9union?=\n"
      "Date: Tue, 9 Jun 2026 12:13:20 +0200\n"
      "Message-ID: <n1@example.test>\n"
      "References: <r0@example.test>\n"
      "Content-Type: text/plain; charset=utf-8\n\n"
      "Grüße\nZoë\n");
  Draft reply = build_reply_draft(view, me(), true);
  EXPECT_EQ(reply.to, (std::vector<MessageContact>{{"Équipe", "team@example.test"}}));
  // The account's address is dropped from To and, in other case, from Cc. Zoë is not copied in,
  // since the Reply-To address takes her place.
  EXPECT_EQ(reply.cc, (std::vector<MessageContact>{{"Jörg", "joerg@example.test"}}));
  EXPECT_EQ(reply.subject, "Re: Réunion");
  EXPECT_EQ(reply.references, (std::vector<std::string>{"r0@example.test", "n1@example.test"}));
  EXPECT_EQ(reply.quoted_text, "\n\nOn Tue, 9 Jun 2026 at 10:13, Zoë Ünal <zoe@example.test> wrote:\n> Grüße\n> Zoë\n");
  Draft forward = build_forward_draft(view, me());
  EXPECT_EQ(forward.subject, "Fwd: Réunion");
  // A forward names the sender from the From header, not the Reply-To address.
  EXPECT_NE(forward.quoted_text.find("\nFrom: Zoë Ünal <zoe@example.test>\nSubject: Réunion\n\nGrüße"),
            std::string::npos)
      << forward.quoted_text;
}

// A message shown as its text because its markup was too complex is quoted
// as that text with <br> line breaks, never with the line the reading pane
// shows above it; a plain-text message is quoted with its breaks as <br>
// too.
TEST(ReplyAndForwardOfRenderedMessages, MessagesShownAsTextQuoteTheirTextWithBreaks) {
  FixedZone zone("UTC0");
  // Forty nested bold elements are left open before 5000 paragraphs. HTML parsing opens them again
  // in each new paragraph, which makes some 200,000 elements out of a short text. The classes
  // differ because the parser reopens no more than three identical ones.
  std::string layered = "<p>";
  for (int i = 0; i < 40; ++i) layered += "<b class=c" + std::to_string(i) + ">";
  for (int i = 0; i < 5000; ++i) layered += "<p>Line " + std::to_string(i);
  const std::string head = "From: ann@example.test\nSubject: Hi\nDate: Tue, 9 Jun 2026 10:13:20 +0000\n";
  // shown_as_text marks just the fallback for markup, so it is false for a message that was plain
  // text from the start.
  const struct {
    const char* name;
    std::string raw;
    bool shown_as_text;
    std::string quoted;  // the start of the quotation
  } cases[] = {
      {"markup-too-complex", head + "Content-Type: text/html; charset=utf-8\n\n" + layered + "\n", true,
       "<div>Line 0<br>Line 1<br>Line 2<br>"},
      {"plain-text", head + "\nDear Ann,\n\ntwo < three\nBob\n", false, "Dear Ann,<br><br>two &lt; three<br>Bob"},
  };
  for (const auto& c : cases) {
    MessageView view = rendered(c.raw);
    EXPECT_EQ(view.shown_as_text, c.shown_as_text) << c.name;
    const Draft reply = build_reply_draft(view, me(), false);
    const Draft forward = build_forward_draft(view, me());
    const std::string quote_start = "<blockquote class=\"mail-quote\">";
    // The search for the quoted text starts at the blockquote, so a match in the attribution above
    // it can't pass for the body.
    const std::size_t quote = reply.quoted_html.find(quote_start);
    ASSERT_NE(quote, std::string::npos) << c.name;
    EXPECT_NE(reply.quoted_html.find(c.quoted, quote), std::string::npos) << c.name << ": " << reply.quoted_html.substr(quote, 200);
    EXPECT_NE(forward.quoted_html.find(c.quoted), std::string::npos) << c.name;
    for (const Draft* draft : {&reply, &forward}) {
      EXPECT_EQ(draft->quoted_html.find("too complex"), std::string::npos) << c.name;
      EXPECT_EQ(draft->quoted_html.find("<b class"), std::string::npos) << c.name;
      // A bare line feed would be shown as a blank in HTML, so the lines of the text would run
      // together.
      EXPECT_EQ(draft->quoted_html.find('\n'), std::string::npos) << c.name << ": a bare line feed";
    }
  }
}

TEST(ReplyAndForwardOfRenderedMessages, MessageWithoutDate) {
  FixedZone zone("UTC0");
  // No Date, no Message-ID and no name in From: the attribution shows the address alone, and the
  // reply has nothing to thread to.
  MessageView view = rendered("From: ann@example.test\nSubject: Hi\n\nText\n");
  Draft reply = build_reply_draft(view, me(), false);
  EXPECT_EQ(reply.quoted_text, "\n\nOn Thu, 1 Jan 1970 at 00:00, ann@example.test wrote:\n> Text\n")
      << "a message without a date is dated at the epoch";
  EXPECT_EQ(reply.in_reply_to, "");
  EXPECT_TRUE(reply.references.empty());
}

TEST(ReplyAndForwardOfRenderedMessages, UnreadableMessage) {
  FixedZone zone("UTC0");
  // Empty input still gives a view, with empty headers and one sentence as its body. Both builders
  // must cope with it: the empty sender address is removed from To, and the subjects are the bare
  // prefixes.
  MessageView view = render_message("", {});
  Draft reply = build_reply_draft(view, me(), true);
  EXPECT_TRUE(reply.to.empty());
  EXPECT_TRUE(reply.cc.empty());
  EXPECT_EQ(reply.subject, "Re: ");
  EXPECT_EQ(reply.in_reply_to, "");
  EXPECT_TRUE(reply.references.empty());
  // The sender's place is empty, which leaves two blanks before "wrote". The sentence about the
  // unreadable message is quoted like any other body.
  EXPECT_EQ(reply.quoted_text, "\n\nOn Thu, 1 Jan 1970 at 00:00,  wrote:\n> This message could not be read.\n");

  Draft forward = build_forward_draft(view, me());
  EXPECT_EQ(forward.subject, "Fwd: ");
  EXPECT_EQ(forward.quoted_text,
            "\n\n---------- Forwarded message ----------\nFrom: \nSubject: \n\nThis message could not be read.");
  EXPECT_EQ(forward.quoted_html,
            "<p class=\"mail-attribution\">---------- Forwarded message ----------</p>"
            "<p class=\"mail-attribution\">From: <br>Subject: </p><p>This message could not be read.</p>");
}

}  // namespace
}  // namespace tovra
