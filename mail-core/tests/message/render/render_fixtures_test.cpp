// Real-world-shaped messages from tests/message/fixtures, each rendered and
// compared field by field with what a reader must see.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "message/render/render.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

// The rows' file names and the folder scan in the last test both start from this one path. The
// scan does not go into subfolders, so a message placed below this folder needs no row here.
const std::filesystem::path kFixtures = TOVRA_MESSAGE_FIXTURES;

struct Expected {
  const char* file;
  std::string subject;
  MessageContact from;
  // Compared as whole vectors, so the order of the recipients and their number matter.
  std::vector<MessageContact> to, cc;
  // Seconds since 1970 in UTC, whatever zone the header used. Zero is what a message without a
  // Date header gives, as the row for no_date.eml expects.
  std::int64_t date = 0;
  std::string message_id, thread_id, in_reply_to;
  // Exact pieces to find or not to find, line breaks included. Text taken from a plain part keeps
  // its \r\n, while text made from HTML has bare \n, as in "June news\n\nSummer hours", so a piece
  // must use the break that its source gives.
  std::vector<std::string> text_has, text_lacks, html_has, html_lacks;
  // Compared exactly, so a row without it says that no image was held back. In html_only.eml the
  // count is 1 and the image stays in the page as <img alt="banner"> without its source.
  unsigned blocked_images = 0;
  // Not the same as a non-empty list below: phone_photo.eml lists its inline photo and still
  // expects false here, because only parts that are not inline count.
  bool has_attachments = false;
  // Each entry gives index, name, type, size in bytes after decoding, whether it is inline, and
  // content id. The index counts from 0 but a made-up name counts from 1, so the unnamed CSV at
  // index 2 is "attachment-3.csv". "Hello World!" in data.bin is size 12, its decoded length.
  std::vector<AttachmentInfo> attachments;
  // The invitation is matched from its first character, not anywhere inside, so a row gives the
  // beginning of the calendar text. The unsubscribe target is compared whole.
  std::string invitation_has, unsubscribe;
};

// The rows are built on the first call and live until the program ends, so the reference stays
// good in both tests that loop over them. Sharing one list is what lets the last test prove that
// the comparison below covers the folder.
const std::vector<Expected>& expectations() {
  static const std::vector<Expected> rows = {
      {.file = "alternative.eml",
       .subject = "Lunch on Friday?",
       .from = {"Ann Example", "ann@example.test"},
       .to = {{"Bob Builder", "bob@example.net"}, {"", "carol@example.net"}},
       .cc = {{"Dave, the reviewer", "dave@example.net"}},
       .date = 1781017200,
       .message_id = "20260609150000.1234@example.test",
       .thread_id = "root-1@example.net",
       .in_reply_to = "prev-1@example.net",
       .text_has = {"Hi Bob,\r\n\r\nHow about the café at noon? This line is long enough for the quoted-printable "
                    "encoder to wrap it.\r\n"},
       .html_has = {"<div dir=\"ltr\"><p>Hi Bob,</p><p>How about the <b>café</b> at noon?</p><p>Ann</p></div>"}},
      {.file = "related_image.eml",
       .subject = "Your order has shipped",
       .from = {"Shop", "news@shop.example.test"},
       .to = {{"", "bob@example.net"}},
       .date = 1781073000,
       .message_id = "order-4711@shop.example.test",
       .thread_id = "order-4711@shop.example.test",
       .text_has = {"Our logo:", "Order 4711 is on its way."},
       .html_has = {"<img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9"
                    "QDwADhgGAWjR9awAAAABJRU5ErkJggg==\" alt=\"Shop\">"},
       .html_lacks = {"cid:", "tracker", "color: red"},
       .blocked_images = 1,
       .has_attachments = true,
       .attachments = {{0, "logo.png", "image/png", 70, true, "logo@shop.example.test"},
                       {1, "Invoice 4711 €.pdf", "application/pdf", 142, false, ""},
                       {2, "attachment-3.csv", "text/csv", 16, false, ""}}},
      {.file = "html_only.eml",
       .subject = "June newsletter",
       .from = {"", "newsletter@news.example.test"},
       .date = 1781157600,
       .message_id = "june-2026@news.example.test",
       .thread_id = "june-2026@news.example.test",
       .text_has = {"June news\n\nSummer hours start next week.\n\nCafé & bar open late."},
       .html_has = {"<h1>June news</h1>",
                    "<a href=\"https://news.example.test/hours\" target=\"_blank\" rel=\"noopener noreferrer "
                    "nofollow\">next week</a>",
                    "<img alt=\"banner\">", "Café &amp; bar"},
       .html_lacks = {"script", "track", "steal", "onclick", "banner.jpg"},
       .blocked_images = 1},
      {.file = "text_only.eml",
       .subject = "Re: Lunch on Friday?",
       .from = {"Bob Builder", "bob@example.net"},
       .to = {{"Ann Example", "ann@example.test"}},
       .date = 1781023500,
       .message_id = "reply-2@example.net",
       .thread_id = "20260609150000.1234@example.test",
       .in_reply_to = "20260609150000.1234@example.test",
       .text_has = {"Noon works. See https://maps.example.test/?q=cafe&z=3 <for the map>.\r\n\r\n"
                    "> How about the cafe at noon?\r\n\r\nBob\r\n"},
       .html_has = {"?q=cafe&amp;z=3 &lt;for the map&gt;.<br><br>&gt; How about the cafe at noon?<br>"},
       .html_lacks = {"<for"}},
      {.file = "iso_8859_1.eml",
       .subject = "Grüße aus Köln",
       .from = {"Jörg", "joerg@example.de"},
       .to = {{"", "bob@example.net"}},
       .date = 1781248500,
       .message_id = "latin1-1@example.de",
       .thread_id = "latin1-1@example.de",
       .text_has = {"Grüße aus Köln, à bientôt.\r\nPreis: 5 £ pro Stück.\r\n"},
       .html_has = {"Grüße aus Köln, à bientôt.<br>Preis: 5 £ pro Stück."}},
      {.file = "windows_1252.eml",
       .subject = "Price update",
       .from = {"Office", "office@example.test"},
       .to = {{"", "bob@example.net"}},
       .date = 1781524800,
       .message_id = "cp1252-1@example.test",
       .thread_id = "cp1252-1@example.test",
       .text_has = {"“New” price: €12 – it’s final."},
       .html_has = {"“New” price: €12 – it’s final."}},
      {.file = "encoded_headers.eml",
       .subject = "🎉 Party invitation für alle",
       .from = {"Jürgen Müller", "juergen@example.test"},
       .to = {{"Françoise", "francoise@example.test"}, {"山田太郎", "yamada@example.test"}},
       .cc = {{"“Quoted” Name", "quoted@example.test"}},
       .date = 1781341200,
       .message_id = "encoded-1@example.test",
       .thread_id = "encoded-1@example.test",
       .text_has = {"Everyone is welcome."}},
      {.file = "calendar_invitation.eml",
       .subject = "Invitation: Planning meeting @ Tue 16 Jun 2026 09:00 (UTC)",
       .from = {"Ann Example", "ann@example.test"},
       .to = {{"Bob Builder", "bob@example.net"}},
       .date = 1781532000,
       .message_id = "invite-1@example.test",
       .thread_id = "invite-1@example.test",
       .text_has = {"You have been invited to Planning meeting."},
       .html_has = {"<b>Planning meeting</b>"},
       .has_attachments = true,
       .attachments = {{0, "attachment-1.calendar", "text/calendar", 351, false, ""},
                       {1, "invite.ics", "application/ics", 351, false, ""}},
       .invitation_has = "BEGIN:VCALENDAR\r\nPRODID:-//Example Corp//Calendar 1.0//EN\r\nVERSION:2.0\r\n"
                         "METHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:planning-2026-06-16@example.test\r\n"},
      {.file = "list_unsubscribe.eml",
       .subject = "Weekly digest",
       .from = {"Lists", "lists@lists.example.test"},
       .to = {{"", "bob@example.net"}},
       .date = 1781420400,
       .message_id = "digest-24@lists.example.test",
       .thread_id = "digest-24@lists.example.test",
       .text_has = {"Three new posts this week."},
       .unsubscribe = "https://lists.example.test/unsubscribe?id=abc123"},
      {.file = "list_unsubscribe_mailto.eml",
       .subject = "Monthly digest",
       .from = {"Lists", "lists@lists.example.test"},
       .to = {{"", "bob@example.net"}},
       .date = 1781420400,
       .message_id = "digest-6@lists.example.test",
       .thread_id = "digest-6@lists.example.test",
       .text_has = {"One new post this month."},
       .unsubscribe = "mailto:leave@lists.example.test"},
      {.file = "broken_missing_boundary.eml",
       .subject = "Truncated upload",
       .from = {"", "ann@example.test"},
       .to = {{"", "bob@example.net"}},
       .date = 1781604000,
       .message_id = "truncated-1@example.test",
       .thread_id = "truncated-1@example.test",
       .text_has = {"The report is attached."},
       .has_attachments = true,
       .attachments = {{0, "report.pdf", "application/pdf", 142, false, ""}}},
      {.file = "broken_transfer_encoding.eml",
       .subject = "Odd encodings",
       .from = {"", "ann@example.test"},
       .to = {{"", "bob@example.net"}},
       .date = 1781607600,
       .message_id = "odd-1@example.test",
       .thread_id = "odd-1@example.test",
       .text_has = {"Plain words under a misspelt encoding."},
       .has_attachments = true,
       // "Hello World!": characters outside the Base64 alphabet are skipped.
       .attachments = {{0, "data.bin", "application/octet-stream", 12, false, ""}}},
      {.file = "broken_header_without_colon.eml",
       .subject = "Header trouble",
       .from = {"", "ann@example.test"},
       .to = {{"", "bob@example.net"}},
       .date = 1781611200,
       .message_id = "nocolon-1@example.test",
       .thread_id = "nocolon-1@example.test",
       .text_has = {"The body."},
       .html_lacks = {"no colon"}},
      // A list digest: the messages inside are attachments a reader can open
      // or save, not empty text parts (RFC 2046 section 5.1.5).
      {.file = "list_digest.eml",
       .subject = "Gardening Digest, Vol 12, Issue 3",
       .from = {"", "gardening-request@lists.example.test"},
       .to = {{"", "bob@example.net"}},
       .date = 1781157600,
       .message_id = "digest-12-3@lists.example.test",
       .thread_id = "digest-12-3@lists.example.test",
       .text_has = {"Today's Topics:\n\n   1. Tomatoes in June (Ann Example)\n"},
       .html_has = {"1. Tomatoes in June (Ann Example)<br>"},
       .has_attachments = true,
       .attachments = {{0, "attachment-1.rfc822", "message/rfc822", 207, false, ""},
                       {1, "attachment-2.rfc822", "message/rfc822", 251, false, ""}}},
      // A phone's photo between two texts: both texts in order, the photo in
      // place, and listed so it can be saved.
      {.file = "phone_photo.eml",
       .subject = "Look what grew",
       .from = {"Ann Example", "ann@example.test"},
       .to = {{"", "bob@example.net"}},
       .date = 1781280240,
       .message_id = "IMG-PHONE-77@phone.example.test",
       .thread_id = "IMG-PHONE-77@phone.example.test",
       .text_has = {"Look at the first tomato of the year:\nSent from my phone, more to come!"},
       .html_has = {"Look at the first tomato of the year:",
                    "<img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9"
                    "QDwADhgGAWjR9awAAAABJRU5ErkJggg==\">",
                    "Sent from my phone, more to come!"},
       .html_lacks = {"cid:"},
       .attachments = {{0, "IMG_0042.png", "image/png", 70, true, ""}}},
      {.file = "no_date.eml",
       .subject = "Sent without a date",
       .from = {"Old Client", "old@example.test"},
       .to = {{"", "bob@example.net"}},
       .date = 0,
       .message_id = "nodate-1@example.test",
       .thread_id = "nodate-1@example.test",
       .text_has = {"A message whose client forgot the Date header."}},
      // Shapes of old and machine-made mail that other readers read.
      // "text" alone is invalid and read as plain text in its charset.
      {.file = "text_without_subtype.eml",
       .subject = "Nightly report",
       .from = {"Old Server", "root@old.example.test"},
       .to = {{"", "bob@example.net"}},
       .date = 986191200,
       .message_id = "report-1@old.example.test",
       .thread_id = "report-1@old.example.test",
       .text_has = {"All jobs finished. Café closed."},
       .html_has = {"All jobs finished. Café closed."}},
      // A continuation line before the first field is passed over.
      {.file = "folded_first_line.eml",
       .subject = "Starts with a folded line",
       .from = {"", "ann@example.test"},
       .to = {{"", "bob@example.net"}},
       .date = 986191200,
       .message_id = "folded-first-1@example.test",
       .thread_id = "folded-first-1@example.test",
       .text_has = {"The first line continues nothing."}},
      // A bounce's sender has a name and an empty address.
      {.file = "bounce_without_address.eml",
       .subject = "Undelivered Mail Returned to Sender",
       .from = {"Mail Delivery System", ""},
       .to = {{"", "bob@example.net"}},
       .date = 986191200,
       .message_id = "bounce-1@mx.example.test",
       .thread_id = "bounce-1@mx.example.test",
       .text_has = {"This is the mail system at host mx.example.test."}},
      // Of alternatives of one type the last is the sender's preferred.
      {.file = "two_plain_alternatives.eml",
       .subject = "Two plain alternatives",
       .from = {"", "ann@example.test"},
       .to = {{"", "bob@example.net"}},
       .date = 986191200,
       .message_id = "two-plain-1@example.test",
       .thread_id = "two-plain-1@example.test",
       .text_has = {"The better version."},
       .text_lacks = {"The plain version."},
       .html_has = {"The better version."},
       .html_lacks = {"The plain version."}},
      // An obsolete year of three digits counts from 1900.
      {.file = "three_digit_year.eml",
       .subject = "A year of three digits",
       .from = {"", "ann@example.test"},
       .to = {{"", "bob@example.net"}},
       .date = 986169600,
       .message_id = "y2k-1@example.test",
       .thread_id = "y2k-1@example.test",
       .text_has = {"Written by a client that counts years from 1900."}},
  };
  return rows;
}

// Field checks use EXPECT, not ASSERT, so one wrong field does not hide the others of the same
// message or the rows after it.
TEST(RenderFixtures, EveryMessageReadsAsExpected) {
  for (const Expected& e : expectations()) {
    // Every row fails on the same source lines, so the trace is what names the message in a
    // failure.
    SCOPED_TRACE(e.file);
    // The file's bytes go to the renderer as they were read, with no line ending conversion, so a
    // fixture must be stored with the line breaks that its row expects in the text.
    const MessageView view = render_message(testing::read_file(kFixtures / e.file), {});
    EXPECT_EQ(view.envelope.subject, e.subject);
    EXPECT_EQ(view.envelope.from, e.from);
    EXPECT_EQ(view.envelope.to, e.to);
    EXPECT_EQ(view.cc, e.cc);
    EXPECT_EQ(view.envelope.date, e.date);
    EXPECT_EQ(view.envelope.message_id, e.message_id);
    EXPECT_EQ(view.envelope.thread_id, e.thread_id);
    EXPECT_EQ(view.in_reply_to, e.in_reply_to);
    // Each search starts at the beginning of the text, so the pieces may stand in any order and
    // may even overlap. Order needs a test of its own, like the one for the photo below. The whole
    // text is printed on failure, since a missing piece alone would not show what was there
    // instead.
    for (const std::string& piece : e.text_has) EXPECT_NE(view.text.find(piece), std::string::npos) << view.text;
    for (const std::string& piece : e.html_has) EXPECT_NE(view.html.find(piece), std::string::npos) << view.html;
    // The search is case-sensitive and covers the whole page, attribute values included, so a word
    // listed here must not occur in the message's harmless content either.
    for (const std::string& piece : e.html_lacks) EXPECT_EQ(view.html.find(piece), std::string::npos) << view.html;
    for (const std::string& piece : e.text_lacks) EXPECT_EQ(view.text.find(piece), std::string::npos) << view.text;
    // Only its presence is checked here, so each sample needs some readable words. The exact
    // wording and length of previews are tested in render_test.cpp.
    EXPECT_FALSE(view.envelope.preview.empty());
    EXPECT_EQ(view.blocked_images, e.blocked_images);
    EXPECT_EQ(view.envelope.has_attachments, e.has_attachments);
    EXPECT_EQ(view.attachments, e.attachments);
    // Every string starts with the empty string, so starts_with would accept an unexpected
    // invitation for a row that names none. Such rows are compared with "" instead.
    if (e.invitation_has.empty()) EXPECT_EQ(view.invitation, "");
    else EXPECT_TRUE(view.invitation.starts_with(e.invitation_has)) << view.invitation;
    // A row without a target demands an empty one, so a message that has no List-Unsubscribe
    // header must not get a link from elsewhere.
    EXPECT_EQ(view.unsubscribe, e.unsubscribe);
  }
}

// The body of mixed content is read in the sender's order.
TEST(RenderFixtures, APhotoBetweenTwoTextsStaysBetweenThem) {
  // The row for this message finds both texts and the photo but would pass with them in any order,
  // so the positions are compared here.
  const MessageView view = render_message(testing::read_file(kFixtures / "phone_photo.eml"), {});
  const std::size_t first = view.html.find("first tomato");
  // The start of the data URL is enough to find the photo. Its full content is compared in the
  // message's row.
  const std::size_t photo = view.html.find("<img src=\"data:image/png");
  const std::size_t second = view.html.find("Sent from my phone");
  // Only the last position needs this check. npos is the largest size_t, so a missing first text
  // or photo already fails one of the comparisons below, but a missing second text would let
  // "photo < second" pass.
  ASSERT_NE(second, std::string::npos) << view.html;
  EXPECT_LT(first, photo);
  EXPECT_LT(photo, second);
}

// Guards against a fixture that is added to the folder and then never compared. It looks in one
// direction only, from the files to the rows.
TEST(RenderFixtures, EverySampleMessageHasARow) {
  std::set<std::string> listed;
  for (const Expected& e : expectations()) listed.insert(e.file);
  // directory_iterator lists this folder alone, not what is inside its subfolders, so the messages
  // under "charsets" are not asked for here; they have their own test.
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) {
    // Other files may lie beside the samples. The comparison is exact, so a file ending in ".EML"
    // would be passed over and go unchecked without a failure.
    if (entry.path().extension() != ".eml") continue;
    // EXPECT lets the loop go on, so one run names all the files that lack a row.
    EXPECT_TRUE(listed.contains(entry.path().filename().string())) << entry.path().filename() << " is not checked";
  }
}

}  // namespace
}  // namespace tovra
