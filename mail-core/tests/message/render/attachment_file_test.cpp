// One attachment of a received message as a file to save: its safe name and
// its decoded bytes, numbered as the opened message lists them.

#include "message/render/attachment_file.hpp"

#include <gtest/gtest.h>

#include "message/render/render.hpp"

namespace tovra {
namespace {

const std::string kMessage =
    "From: a@example.test\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nBody text.\r\n"
    "--b\r\nContent-Type: application/pdf; name=\"from-type.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"../../etc/report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "JVBERi0xLjQ=\r\n"
    "--b\r\nContent-Type: text/plain; name=\"  \"\r\nContent-Disposition: attachment; filename=\" \"\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=C3=A9\r\n"
    "--b\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment\r\n\r\n"
    "Subject: inner\r\n\r\nInner body.\r\n"
    "--b--\r\n";

TEST(ExtractAttachment, NamesAndBytesFollowTheOpenedMessagesList) {
  struct Case {
    std::size_t index;
    std::string name, bytes;
  };
  for (const Case& c : {Case{0, "report.pdf", "%PDF-1.4"}, Case{1, "attachment-2.plain", "caf\xC3\xA9"}}) {
    auto file = extract_attachment(kMessage, c.index);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file->name, c.name) << c.index;
    EXPECT_EQ(file->bytes, c.bytes) << c.index;
  }
  auto inner = extract_attachment(kMessage, 2);
  ASSERT_TRUE(inner.ok()) << inner.error();
  EXPECT_EQ(inner->name, "attachment-3.rfc822");
  EXPECT_NE(inner->bytes.find("Inner body."), std::string::npos);

  // The same numbering and sizes as the list the reading pane shows.
  auto listed = render_message(kMessage, {}).attachments;
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].size, 8u);
  EXPECT_EQ(listed[1].size, 5u);
}

TEST(ExtractAttachment, Failures) {
  EXPECT_EQ(extract_attachment(kMessage, 3).error(), "no such attachment");
  EXPECT_EQ(extract_attachment("From: a@example.test\r\n\r\nNo attachments.\r\n", 0).error(), "no such attachment");
}

}  // namespace
}  // namespace tovra
