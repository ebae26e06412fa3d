/*
 * Builds small raw messages in memory, renders them and checks the view that comes back: envelope
 * fields, the choice of body, attachments, inline images, preview, invitation and unsubscribe
 * target. Most tests write a message with bare \n and pass it to render(), which turns the line
 * breaks into CRLF before it calls render_message. Tests with megabytes of image data put the CRLF
 * in themselves and call render_message directly. The last test goes one step further and
 * serializes the view, because that is where the invitation is shortened. The tests share only
 * constants and helpers, so each can run alone and in any order.
 */
#include "message/render/render.hpp"

#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "message/render/message_view.hpp"
#include "sanitize/image_source.hpp"
#include "support/image_bytes.hpp"

namespace tovra {
namespace {

// Puts \r before every \n without looking at what stands there, so "a\nb" becomes "a\r\nb" but
// "a\r\nb" would become "a\r\r\nb". Text must therefore pass through it only once.
std::string crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\r\n";
    else out += c;
  }
  return out;
}

// Line feeds in the body are converted as well as those in the headers, which is why the expected
// texts below have \r\n where the input has \n. Binary content has to be in Base64 here, or its
// 0x0A bytes would be changed.
MessageView render(const std::string& raw, RenderOptions options = {}) {
  return render_message(crlf(raw), options);
}

// A PNG of ten pixels square, made up to `bytes` bytes with `fill`.
std::string png_of_size(std::size_t bytes, char fill = 'x') {
  // The filling goes after the real image, so the start that holds its type and dimensions stays
  // intact. resize also cuts, so a size smaller than the starting image keeps only its front.
  std::string image = test_images::png(10, 10);
  image.resize(bytes, fill);
  return image;
}

// Ends after the last field without the blank line that closes the headers, so a test can add
// fields of its own and must then supply that line. The extra blanks around the subject are there
// to be trimmed.
constexpr const char* kHeaders =
    "From: \"Ann Example\" <ann@example.test>\n"
    "To: bob@example.test, Carol <carol@example.test>\n"
    "Subject:  Hello there \n"
    "Date: Tue, 09 Jun 2026 10:00:00 -0500\n"
    "Message-ID: <msg-1@example.test>\n";

TEST(SummarizeMessage, HeaderFields) {
  auto view = render(std::string(kHeaders) + "\nbody\n");
  const Envelope& e = view.envelope;
  EXPECT_EQ(e.from, (MessageContact{"Ann Example", "ann@example.test"}));
  EXPECT_EQ(e.to, (std::vector<MessageContact>{{"", "bob@example.test"}, {"Carol", "carol@example.test"}}));
  EXPECT_EQ(e.subject, "Hello there");
  EXPECT_EQ(e.date, 1781017200) << "10:00 at -0500 is 15:00 UTC";
  EXPECT_EQ(e.message_id, "msg-1@example.test");
  EXPECT_EQ(e.thread_id, "msg-1@example.test") << "own id when no References or In-Reply-To";
  // These three cannot be learned from the bytes of a message, so rendering leaves them at their
  // defaults.
  EXPECT_EQ(e.uid, 0u);
  EXPECT_EQ(e.account_id, "");
  EXPECT_FALSE(e.seen);
}

// Encoded words split the way mail programs split them read whole in every
// header the message view is made of.
TEST(SummarizeMessage, SplitEncodedWordsReadWhole) {
  // The From name is cut inside a letter: the first word ends with the byte D0 and the second
  // begins with B4, which together are "д". Decoding each word by itself would give two broken
  // characters, so their bytes must be joined first. The line fold between two encoded words is
  // dropped, not read as a blank. The three attachments carry their names in three different ways.
  const std::string raw =
      "From: =?utf-8?b?0JjQstCw0L0g0J/QtdGC0YDQvtCyINC40Lcg0L7RgtC00LXQu9CwINC/0YDQvtA=?=\n"
      " =?utf-8?b?tNCw0LY=?= <ivan@example.ru>\n"
      "To: =?utf-8?q?Ann=C3=A9e?= <annee@example.org>\n"
      "Subject: =?utf-8?b?0J/RgNC40LLQtdGCLCDRjdGC0L4g0LTQu9C40L3QvdCw0Y8g0YLQtdC80LAg0L8=?=\n"
      " =?utf-8?b?0LjRgdGM0LzQsA==?=\n"
      "MIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=b\n\n"
      "--b\nContent-Type: text/plain\n\nbody\n"
      "--b\nContent-Type: application/pdf; name=\"=?utf-8?b?0J7RgtGH0ZHRgg==?=\n"
      " =?utf-8?b?LnBkZg==?=\"\nContent-Transfer-Encoding: base64\n\nAAAA\n"
      "--b\nContent-Type: application/pdf\nContent-Disposition: attachment;\n"
      " filename*0*=utf-8''%D0%A1%D1%87%D1%91%D1%82;\n filename*1*=.pdf\nContent-Transfer-Encoding: base64\n\nAAAA\n"
      "--b\nContent-Type: application/pdf\nContent-Disposition: attachment;\n"
      " filename*0=\"=?utf-8?b?0JTQvtCz0L7QstC+?=\"; filename*1=\" =?utf-8?b?0YAucGRm?=\"\n"
      "Content-Transfer-Encoding: base64\n\nAAAA\n"
      "--b--\n";
  const MessageView view = render(raw);
  EXPECT_EQ(view.envelope.from, (MessageContact{"Иван Петров из отдела продаж", "ivan@example.ru"}));
  EXPECT_EQ(view.envelope.to, (std::vector<MessageContact>{{"Année", "annee@example.org"}}));
  EXPECT_EQ(view.envelope.subject, "Привет, это длинная тема письма");
  // Stops here on a wrong count, because the lines below index into the vector.
  ASSERT_EQ(view.attachments.size(), 3u);
  // This part has no Content-Disposition, so the name comes from the Content-Type parameter, two
  // encoded words inside one quoted value that is folded over two lines.
  EXPECT_EQ(view.attachments[0].name, "Отчёт.pdf");
  // The percent-encoded form: the pieces filename*0* and filename*1* are joined in order, and the
  // charset stands only at the front of the first.
  EXPECT_EQ(view.attachments[1].name, "Счёт.pdf");
  // Encoded words inside numbered pieces. The first holds "Догово" and the second a blank and
  // "р.pdf"; the blank lies between two encoded words once the pieces are joined, so it
  // disappears.
  EXPECT_EQ(view.attachments[2].name, "Договор.pdf");
}

TEST(SummarizeMessage, ThreadAndReplyIds) {
  struct Case {
    const char* name;
    std::string headers;
    std::string thread_id, in_reply_to;
    std::vector<std::string> references;
  };
  // The first entry of References names the thread, and In-Reply-To serves only when there are no
  // references. An entry counts even when it is empty: "<> <b@x>" gives the thread id "", not the
  // message's own id. Doubled angle brackets are stripped as if they were single.
  const Case cases[] = {
      {"references first", "References: <root@x> <mid@x>\nIn-Reply-To: <mid@x>\n", "root@x", "mid@x",
       {"root@x", "mid@x"}},
      {"in-reply-to when no references", "In-Reply-To: <<doubled@x>>\n", "doubled@x", "doubled@x", {}},
      {"empty id kept in references", "References: <> <b@x>\n", "", "", {"", "b@x"}},
      {"folded references", "References: <a@x>\n <b@x>\n", "a@x", "", {"a@x", "b@x"}},
  };
  for (const auto& c : cases) {
    // Each message has the id own@x, which no case expects as its thread, so a fall back to the
    // own id shows up as a failure.
    auto view = render("From: a@x\nMessage-ID: <own@x>\n" + c.headers + "\nbody\n");
    EXPECT_EQ(view.envelope.thread_id, c.thread_id) << c.name;
    EXPECT_EQ(view.in_reply_to, c.in_reply_to) << c.name;
    // Filled from the References header alone: the case with only In-Reply-To expects an empty
    // list.
    EXPECT_EQ(view.references, c.references) << c.name;
  }
}

TEST(SummarizeMessage, AddressEdgeCases) {
  // A group is replaced by its members and its name is dropped, so the sender is the first member,
  // one@x. "undisclosed-recipients:;" is a group without members and must give no contact at all,
  // not one with an empty address.
  auto grouped = render("From: Team: one@x, Two <two@x>;\nCc: undisclosed-recipients:;\nSubject: x\n\nb\n");
  EXPECT_EQ(grouped.envelope.from, (MessageContact{"", "one@x"}));
  EXPECT_TRUE(grouped.cc.empty());
  auto encoded = render("From: =?utf-8?q?J=C3=BCrgen?= <j@x>\nReply-To: r@x\nBcc: b@x\n\nb\n");
  EXPECT_EQ(encoded.envelope.from.name, "Jürgen");
  EXPECT_EQ(encoded.reply_to, (std::vector<MessageContact>{{"", "r@x"}}));
  EXPECT_EQ(encoded.bcc, (std::vector<MessageContact>{{"", "b@x"}}));
  // A missing sender and a date that cannot be parsed give default values, and the rest of the
  // message is still rendered.
  auto none = render("Subject: no sender\nDate: not a date\n\nb\n");
  EXPECT_EQ(none.envelope.from, MessageContact{});
  EXPECT_EQ(none.envelope.date, 0);
}

TEST(RenderMessage, BodyChoice) {
  // The text keeps its characters and gets CRLF line ends, while the page must have the "<"
  // escaped, or the letter's own words could turn into markup.
  auto plain = render("Content-Type: text/plain; charset=utf-8\n\na<b\nc\n");
  EXPECT_EQ(plain.text, "a<b\r\nc\r\n");
  EXPECT_EQ(plain.html.find("<script"), std::string::npos);
  EXPECT_NE(plain.html.find("a&lt;b"), std::string::npos) << plain.html;
  EXPECT_EQ(plain.blocked_images, 0u);

  // The blank line closes the part's headers and the next line break belongs to the boundary, so
  // the plain part is truly empty. The text then has to come from the HTML alternative.
  auto alternative = render(
      "Content-Type: multipart/alternative; boundary=B\n\n"
      "--B\nContent-Type: text/plain\n\n\n"
      "--B\nContent-Type: text/html\n\n<p>Only <b>html</b></p>\n"
      "--B--\n");
  EXPECT_NE(alternative.text.find("Only html"), std::string::npos) << "empty text part: text from the HTML";
  EXPECT_NE(alternative.html.find("<b>html</b>"), std::string::npos);

  // The reverse case: HTML with nothing but blanks must not win over a plain part that has words.
  // The preview follows the same choice.
  auto blank_html = render(
      "Content-Type: multipart/alternative; boundary=B\n\n"
      "--B\nContent-Type: text/plain\n\nHi\n"
      "--B\nContent-Type: text/html\n\n   \n"
      "--B--\n");
  EXPECT_EQ(blank_html.text, "Hi") << "the line break before a boundary belongs to the boundary";
  EXPECT_EQ(blank_html.blocked_images, 0u);
  EXPECT_EQ(blank_html.envelope.preview, "Hi");

  // The attribute values are unquoted, which HTML allows, so a filter that looks only for quotes
  // would miss them. The remote image is the one that is counted as blocked.
  auto hostile = render("Content-Type: text/html\n\n<p onclick=x()>Hi<script>alert(1)</script><img src=https://t.example/p.gif></p>\n");
  EXPECT_EQ(hostile.html.find("script"), std::string::npos) << hostile.html;
  EXPECT_EQ(hostile.html.find("onclick"), std::string::npos) << hostile.html;
  EXPECT_EQ(hostile.blocked_images, 1u);
  EXPECT_EQ(hostile.text.find("alert"), std::string::npos) << "script content never reaches the text";
}

TEST(RenderMessage, UnreadableMessageGivesTheFixedView) {
  // An empty input is the simplest message that cannot be read. The fixed sentence goes into text
  // and html only; the envelope stays as default-constructed.
  auto view = render_message("", {});
  EXPECT_EQ(view.html, "<p>This message could not be read.</p>");
  EXPECT_EQ(view.text, "This message could not be read.");
  EXPECT_EQ(view.envelope, Envelope{});
}

TEST(RenderMessage, AttachmentsAndInlineImages) {
  const std::string png40 = base64_encode(png_of_size(40));
  // A related part nested in a mixed one, so the attachment numbers must run on across both
  // levels. The page asks for "cid:logo.1" while the part is called Logo.1, so ids are matched
  // without regard to case. "cid:gone" names no part.
  auto view = render(
      "Content-Type: multipart/mixed; boundary=M\n\n"
      "--M\nContent-Type: multipart/related; boundary=R\n\n"
      "--R\nContent-Type: text/html\n\n<p><img src=\"cid:logo.1\"><img src=\"cid:gone\"></p>\n"
      "--R\nContent-Type: image/png\nContent-ID: <Logo.1>\nContent-Transfer-Encoding: base64\n\n" + png40 + "\n"
      "--R--\n"
      "--M\nContent-Type: application/pdf\nContent-Disposition: attachment\n\n%PDF\n"
      "--M\nContent-Type: image/svg+xml\nContent-ID: <c@x>\nContent-Disposition: attachment; filename=\" pic.svg \"\n\n<svg/>\n"
      "--M\nContent-Type: text/plain; name=notes.txt\n\nnotes\n"
      "--M--\n");
  ASSERT_EQ(view.attachments.size(), 4u);
  // Without a file name the name is made from the position counted from 1 and the subtype. The
  // size is that of the 40 decoded bytes, not of the Base64 text, and the content id keeps its
  // capitals.
  EXPECT_EQ(view.attachments[0], (AttachmentInfo{0, "attachment-1.png", "image/png", 40, true, "Logo.1"}));
  EXPECT_EQ(view.attachments[1].name, "attachment-2.pdf");
  EXPECT_FALSE(view.attachments[1].is_inline);
  // The blanks inside the quoted file name are trimmed.
  EXPECT_EQ(view.attachments[2].name, "pic.svg");
  EXPECT_FALSE(view.attachments[2].is_inline) << "attachment disposition wins over a Content-ID";
  // A plain text part that has a name is offered as an attachment. Without the name it could be
  // taken for more of the letter's body.
  EXPECT_EQ(view.attachments[3].name, "notes.txt");
  EXPECT_TRUE(view.envelope.has_attachments);
  EXPECT_NE(view.html.find("data:image/png;base64," + png40), std::string::npos) << view.html;
  EXPECT_EQ(view.html.find("cid:gone"), std::string::npos) << view.html;

  // Nothing in this HTML refers to the picture, yet it is listed as inline. A letter with only
  // such parts must not be marked as having attachments.
  auto only_inline = render(
      "Content-Type: multipart/related; boundary=R\n\n"
      "--R\nContent-Type: text/html\n\n<p>x</p>\n"
      "--R\nContent-Type: image/gif\nContent-ID: <i@x>\n\nGIF\n"
      "--R--\n");
  ASSERT_EQ(only_inline.attachments.size(), 1u);
  EXPECT_TRUE(only_inline.attachments[0].is_inline);
  EXPECT_FALSE(only_inline.envelope.has_attachments);
}

TEST(RenderMessage, InlineImageSizeLimit) {
  // The limit is 4 MiB, 4 × 1048576 = 4194304 bytes, and that size itself is still allowed. Both
  // sizes encode to 5,592,408 characters of Base64, so only a count of the decoded bytes can tell
  // them apart.
  for (std::size_t size : {std::size_t{4194304}, std::size_t{4194305}}) {
    const std::string raw = crlf(
        "Content-Type: multipart/related; boundary=R\n\n"
        "--R\nContent-Type: text/html\n\n<img src=\"cid:big\">\n"
        "--R\nContent-Type: image/png\nContent-ID: <big>\nContent-Transfer-Encoding: base64\n\n") +
        base64_encode(png_of_size(size)) + crlf("\n--R--\n");
    auto view = render_message(raw, {});
    // One comparison serves both passes: the image must be present at the limit and absent one
    // byte above it.
    EXPECT_EQ(view.html.find("data:image/png") != std::string::npos, size == 4194304) << size;
  }
}

TEST(RenderMessage, InlinePartsAreShownOnlyAsRasterImagesThePageCanHold) {
  // Sent twice below, once under its own type and once labelled image/png, so that trusting the
  // declared type is not enough to pass.
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><use href=\"#a\"/></svg>";
  // Each part starts with its delimiter and ends with a line break, so parts can be strung
  // together in any number. The caller adds the closing "--R--".
  const auto part = [](const std::string& type, const std::string& id, const std::string& bytes) {
    return "--R\nContent-Type: " + type + "\nContent-ID: <" + id + ">\nContent-Transfer-Encoding: base64\n\n" +
           base64_encode(bytes) + "\n";
  };
  // The letters between the images mark their places, so a single string can show what became of
  // each one.
  const MessageView view = render(
      "Content-Type: multipart/related; boundary=R\n\n"
      "--R\nContent-Type: text/html\n\n<p>a<img src=\"cid:drawing\">b<img src=\"cid:disguised\">c"
      "<img src=\"cid:huge\">d<img alt=\"small\" src=\"cid:small\"></p>\n" +
      part("image/svg+xml", "drawing", svg) + part("image/png", "disguised", svg) +
      part("image/png", "huge", test_images::png(20000, 20000)) + part("image/png", "small", png_of_size(100)) +
      "--R--\n");
  EXPECT_EQ(view.html.find("svg"), std::string::npos) << view.html;
  // Both drawings lose their source and leave a bare <img>. The huge one, 20000 × 20000 = 400
  // million pixels, is replaced by a sentence. The small one gets its data and keeps its alt text.
  EXPECT_NE(view.html.find("<p>a<img>b<img>c" + std::string(kImageTooLargeText) + "d<img alt=\"small\" src=\"data:image/png;"),
            std::string::npos)
      << view.html;
  EXPECT_EQ(view.attachments.size(), 4u) << "every part is still offered to be saved";

  // An SVG part in the body itself, as phones send photos.
  const MessageView body = render(
      "Content-Type: multipart/mixed; boundary=R\n\n--R\nContent-Type: text/plain\n\nLook:\n" +
      part("image/svg+xml", "s", svg) + part("image/jpeg", "j", test_images::jpeg(640, 480)) + "--R--\n");
  EXPECT_EQ(body.html.find("svg"), std::string::npos) << body.html;
  // No HTML refers to this photo. It is shown because it is itself a part of the mixed body.
  EXPECT_NE(body.html.find("src=\"data:image/jpeg;base64,"), std::string::npos) << body.html;
}

// A multipart/related message: the HTML, then one image/png part per entry
// (content id, decoded bytes).
std::string related_message(const std::string& html, const std::vector<std::pair<std::string, std::string>>& images) {
  // The result already has CRLF line ends, so it goes straight to render_message; render() would
  // double each \r. Only the framing and the HTML pass through crlf(), which spares a copy,
  // character by character, of megabytes of Base64.
  std::string raw =
      crlf("Content-Type: multipart/related; boundary=R\n\n--R\nContent-Type: text/html\n\n" + html + "\n");
  for (const auto& [content_id, bytes] : images) {
    raw += crlf("--R\nContent-Type: image/png\nContent-ID: <" + content_id +
                ">\nContent-Transfer-Encoding: base64\n\n") + base64_encode(bytes) + "\r\n";
  }
  return raw + "--R--\r\n";
}

// The search moves on by one character after each match, so overlapping matches would be counted
// too. The pieces counted here cannot overlap themselves.
std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

TEST(RenderMessage, InlineImagesTotalLimit) {
  // Below the limit of 4 MiB for a single image, so only the limit on the total can leave one of
  // these out.
  constexpr std::size_t kThreeMiB = 3145728;
  std::string html;
  std::vector<std::pair<std::string, std::string>> images;
  // Each image is filled with another letter, 'b' to 'h', so no two are the same bytes, and its
  // alt text tells which of them were shown.
  for (int i = 1; i <= 7; ++i) {
    html += "<img alt=\"i" + std::to_string(i) + "\" src=\"cid:i" + std::to_string(i) + "\">";
    images.emplace_back("i" + std::to_string(i), png_of_size(kThreeMiB, static_cast<char>('a' + i)));
  }
  auto photos = render_message(related_message(html, images), {});
  for (int i = 1; i <= 7; ++i) {
    const std::string shown = "alt=\"i" + std::to_string(i) + "\" src=\"data:image/png;base64,";
    EXPECT_EQ(photos.html.find(shown) != std::string::npos, i <= 5) << "15 MiB fit in 16 MiB, 18 MiB do not: " << i;
  }
  // Together with the loop above this shows that the five are the first five, with no image put in
  // twice.
  EXPECT_EQ(count_of(photos.html, "data:image/png"), 5u);
  EXPECT_EQ(photos.html.find("cid:"), std::string::npos) << "left-out images lose their references";
  EXPECT_EQ(photos.attachments.size(), 7u) << "every image is still offered as an attachment";

  // Each use counts, in whatever form the HTML parser reads as an img
  // element with a cid: source.
  const std::string mib = png_of_size(1048576);
  // "&#99;id&#x3A;one" is "cid:one" once the character references are read, and HTML parsers turn
  // <image> into <img>. A plain search for "cid:" in the source would count too few uses.
  const std::string forms[] = {"<img src=\"cid:one\">", "<IMG SRC=cid:ONE>", "<image src='cid:one'>",
                               "<img src=\"&#99;id&#x3A;one\">"};
  // 16 uses of 1 MiB fill the 16 MiB exactly and are all shown. With 17 none is shown, not the
  // first 16: the uses of one image are added up and judged together, unlike the separate images
  // above.
  for (std::size_t uses : {16u, 17u}) {
    std::string repeated;
    for (std::size_t i = 0; i < uses; ++i) repeated += forms[i % 4];
    auto view = render_message(related_message(repeated, {{"one", mib}}), {});
    EXPECT_EQ(count_of(view.html, "data:image/png"), uses == 16 ? 16u : 0u)
        << uses << " uses of 1 MiB: all or nothing, like an over-size image";
  }
}

TEST(RenderMessage, PreviewInvitationAndUnsubscribe) {
  std::string letters;
  for (int i = 0; i < 200; ++i) letters += i ? " a" : "a";
  auto long_text = render("Content-Type: text/plain\n\n" + letters + "\n");
  // The preview holds at most 160 characters. In "a a a …" every second character is a blank and
  // the 160th is one, so it is dropped and 159 characters stand before the ellipsis.
  EXPECT_EQ(long_text.envelope.preview, letters.substr(0, 159) + "…");
  // Far more text than the preview shows: a cut after a blank loses the blank.
  std::string words;
  // Each run of blank, tab and line feed becomes one blank, so a word takes 5 characters and 32
  // words take 160, the last a blank that is dropped. "ö" is two bytes, so the 32 words are 191
  // bytes long: the limit counts characters, not bytes.
  for (int i = 0; i < 2000; ++i) words += "w\xC3\xB6rd \t\n ";
  std::string shown;
  for (int i = 0; i < 32; ++i) shown += i ? " w\xC3\xB6rd" : "w\xC3\xB6rd";
  EXPECT_EQ(render("Content-Type: text/plain; charset=utf-8\n\n" + words).envelope.preview, shown + "…");
  // A text without any blank is cut in the middle of the word, after exactly 160 characters.
  EXPECT_EQ(render("Content-Type: text/plain\n\n" + std::string(5000, 'x')).envelope.preview,
            std::string(160, 'x') + "…");

  // The calendar type is written in mixed case and must still be recognized. The mailto target
  // stands first in the header, but the https one is preferred.
  auto invite = render(
      "List-Unsubscribe: <mailto:leave@x>, <https://x.example/u>\n"
      "Content-Type: multipart/mixed; boundary=M\n\n"
      "--M\nContent-Type: text/plain\n\n  spaced \t out  \n"
      "--M\nContent-Type: TEXT/Calendar; method=REQUEST\n\nBEGIN:VCALENDAR\nEND:VCALENDAR\n"
      "--M--\n");
  EXPECT_EQ(invite.envelope.preview, "spaced out");
  EXPECT_EQ(invite.invitation, "BEGIN:VCALENDAR\r\nEND:VCALENDAR");
  EXPECT_EQ(invite.unsubscribe, "https://x.example/u");

  // A plain http address is not offered: the mailto beside it is taken instead, and alone it gives
  // nothing. A mailto target ends at its first comma, so only one address is kept.
  const std::pair<const char*, const char*> targets[] = {
      {"<http://x.example/u>, <mailto:leave@x>", "mailto:leave@x"},
      {"<http://x.example/u>", ""},
      {"<mailto:a@x,b@x>", "mailto:a@x"},
  };
  for (const auto& [header, target] : targets) {
    EXPECT_EQ(render(std::string("List-Unsubscribe: ") + header + "\n\nb\n").unsubscribe, target) << header;
  }
}

// What the page is given of an opened letter is bounded like the rest of
// it: an invitation of 700 KB was sent whole for a notice, a sender of a
// letter and 100,000 marks and a body of the same went as they came.
TEST(RenderMessage, TheViewGivenToThePageIsBounded) {
  // U+0301, the combining acute accent, two bytes each: 200,000 bytes that are all drawn on the
  // one letter before them.
  std::string marks;
  for (int i = 0; i < 100'000; ++i) marks += "\xCC\x81";
  // The first 30 marks on a letter are kept and the rest of the run is dropped.
  std::string kept;
  for (int i = 0; i < 30; ++i) kept += "\xCC\x81";
  const MessageView view = render("From: o" + marks + "@x.invalid\nTo: Bob <bob@example.test>, a" + marks +
                                  "@x.invalid\nContent-Type: multipart/mixed; boundary=M\n\n"
                                  "--M\nContent-Type: text/plain; charset=utf-8\n\nHello e" + marks +
                                  "\n--M\nContent-Type: text/calendar\n\nBEGIN:VCALENDAR\nX-NOTE:" +
                                  std::string(700'000, 'x') + "\nEND:VCALENDAR\n--M--\n");
  // A shortened address ends with an ellipsis, after the part behind the marks, which is kept. The
  // body text at the end of this list of checks is shortened without one.
  EXPECT_EQ(view.envelope.from.address, "o" + kept + "@x.invalid\xE2\x80\xA6");
  ASSERT_EQ(view.envelope.to.size(), 2u);
  // An ordinary address beside an overlong one stays unchanged.
  EXPECT_EQ(view.envelope.to[0].address, "bob@example.test");
  EXPECT_EQ(view.envelope.to[1].address, "a" + kept + "@x.invalid\xE2\x80\xA6");
  EXPECT_EQ(view.text, "Hello e" + kept);
  EXPECT_GT(view.invitation.size(), 700'000u) << "kept whole for reading its events";
  // The invitation is cut here, on its way into the JSON, and not in the view, whose whole copy is
  // still needed.
  const json::Value given = serialize_message_view(view);
  const std::string invitation = given["invitation"].get<std::string>();
  EXPECT_TRUE(invitation.starts_with("BEGIN:VCALENDAR")) << invitation.substr(0, 40);
  // size() counts bytes, so more than 700,000 come down to at most 1,003.
  EXPECT_LE(invitation.size(), 1'000u + 3);
  // A letter without a calendar part still has the field, as an empty string and not as null.
  EXPECT_EQ(serialize_message_view(render("Content-Type: text/plain\n\nhi\n"))["invitation"], "");
}

}  // namespace
}  // namespace tovra
