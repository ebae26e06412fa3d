// Both programs show a message through render_message: a body whose markup
// the parser would grow far past the message reaches them as its text.

#include <gtest/gtest.h>

#include "message/render/render.hpp"
#include "sanitize/sanitize_html.hpp"

namespace tovra {
namespace {

TEST(RenderMessage, MarkupThatGrowsTooFarIsShownAsText) {
  std::string html = "<p>";
  for (int i = 0; i < 40; ++i) html += "<b class=c" + std::to_string(i) + ">";
  for (int i = 0; i < 5000; ++i) html += "<p>Line " + std::to_string(i);
  const MessageView view = render_message(
      "From: a@example.test\r\nSubject: Layers\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n",
      RenderOptions{});
  EXPECT_TRUE(view.html.starts_with(std::string(kTooComplexLine) + "<div class=\"mail-plain\">Line 0\nLine 1\n"))
      << view.html.substr(0, 300);
  EXPECT_EQ(view.html.find("<b"), std::string::npos);
  EXPECT_LE(view.html.size(), 2 * html.size());
  EXPECT_TRUE(view.text.starts_with("Line 0\nLine 1\n")) << view.text.substr(0, 100);
  EXPECT_TRUE(view.envelope.preview.starts_with("Line 0 Line 1 Line 2")) << view.envelope.preview;
}

// A plain letter with more lines than the page is given elements is no
// markup at all: it is its text in blocks of 500 lines, every line kept,
// under no line about its layout.
TEST(RenderMessage, ALongPlainLetterIsItsTextInBlocks) {
  std::string body;
  for (int i = 0; i < 20'000; ++i) body += "Line " + std::to_string(i) + " of the minutes\r\n";
  const MessageView view = render_message(
      "From: a@example.test\r\nSubject: Minutes\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body,
      RenderOptions{});
  EXPECT_TRUE(view.html.starts_with("<div class=\"mail-plain\">Line 0 of the minutes\nLine 1 of the minutes\n"))
      << view.html.substr(0, 300);
  EXPECT_TRUE(view.shown_as_text);
  std::size_t blocks = 0;
  for (std::size_t at = view.html.find("<div "); at != std::string::npos; at = view.html.find("<div ", at + 1)) ++blocks;
  EXPECT_EQ(blocks, 40u);
  EXPECT_NE(view.html.find("\nLine 19999 of the minutes\n"), std::string::npos);
  EXPECT_TRUE(view.text.starts_with("Line 0 of the minutes\r\nLine 1 of")) << view.text.substr(0, 100);
}

}  // namespace
}  // namespace tovra
