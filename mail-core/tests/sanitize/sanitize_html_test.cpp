/*
 * Runs whole messages through the sanitiser and compares the markup that comes out, character for
 * character, together with the number of remote images held back. Most tables go through
 * check_all, which sanitises each row afresh. Other tests call single functions directly:
 * limit_nesting, which finds the places to cut long markup, url_scheme, filter_attribute, and
 * release_held_declarations, which turns held style properties back into real ones.
 * sanitize_html_in_process is used where the images of one message share a budget.
 */
#include "sanitize/sanitize_html.hpp"

#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "sanitize/html_policy.hpp"
#include "sanitize/image_source.hpp"
#include "sanitize/nesting_limit.hpp"
#include "sanitize/readable_style.hpp"
#include "sanitize/url_scheme.hpp"
#include "support/image_bytes.hpp"

namespace tovra {
namespace {

using namespace std::string_literals;

constexpr const char* kLinkTail = " target=\"_blank\" rel=\"noopener noreferrer nofollow\"";

// Whole images of one pixel.
constexpr const char* kPngPixel =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
constexpr const char* kGifPixel = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

// The defaults: remote images blocked, readable colours forced, and no inline images to resolve a
// cid: address.
RenderOptions blocked() { return RenderOptions{}; }

RenderOptions remote_allowed() {
  RenderOptions options;
  options.load_remote_images = true;
  return options;
}

// A row that leaves out blocked_images still checks the count: it claims that nothing was held
// back.
struct HtmlCase {
  const char* name;
  std::string html;  // a string, so that rows can hold NUL bytes
  std::string expected;
  unsigned blocked_images = 0;
};

// Each row gets its own call, so the count of blocked images starts from zero for each.
void check_all(const RenderOptions& options, const std::vector<HtmlCase>& cases) {
  for (const auto& c : cases) {
    const SanitizedHtml result = sanitize_html(c.html, options);
    EXPECT_EQ(result.html, c.expected) << c.name;
    EXPECT_EQ(result.blocked_images, c.blocked_images) << c.name;
  }
}

// Builds the link expected in the output. The kept attributes come first and must begin with a
// blank, as they are joined directly to the tag name.
std::string a(const std::string& attributes, const std::string& text) {
  return "<a" + attributes + kLinkTail + ">" + text + "</a>";
}

TEST(SanitizeHtml, RemoteImagesAreBlockedAndCounted) {
  const char* three = "<img src=\"https://a.test/1.png\"><img src=\"https://a.test/2.png\"><img src=\"http://a.test/3\">";
  const SanitizedHtml off = sanitize_html(three, blocked());
  EXPECT_EQ(off.html, "<img><img><img>");
  EXPECT_EQ(off.blocked_images, 3u);
  const SanitizedHtml on = sanitize_html(three, remote_allowed());
  EXPECT_EQ(on.html, three);
  EXPECT_EQ(on.blocked_images, 0u);
}

// A style's remote images are images the page would fetch: counted for the
// banner while blocked, and once allowed held under the page's own name
// until the message's image budget holds them (mail-body.js); the held form
// reads back as itself.
TEST(SanitizeHtml, RemoteImagesOfStylesAreCountedAndHeld) {
  // Three remote addresses, two of them in one property, and in the span an image of the message's
  // own. With the img added in the first row below, that makes four.
  const std::string styled =
      "<p style=\"background:url(https://a.test/1.png) no-repeat\">x</p>"
      "<div style=\"background-image:url(http://a.test/2.png), url('https://a.test/3.png')\">y</div>"
      "<span style=\"background-image:url(" + std::string(kGifPixel) + ")\">z</span>";
  // Addresses are compared without the blanks around them, and across images and styles, so naming
  // 1.png and 3.png again leaves the count at three. The span's own image goes too while remote
  // images are blocked, but as it is not remote it is not counted.
  check_all(blocked(), {
      {"each remote address counted (no background image is kept)", styled + "<img src=\"https://a.test/4.png\">",
       "<p>x</p><div>y</div><span>z</span><img>", 4},
      // The page has each address fetched once, however often it is named.
      {"an address named again, as an image or a background, counted once",
       styled + "<img src=\"https://a.test/1.png\"><img src=\" https://a.test/1.png \">"
                "<b style=\"background:url('https://a.test/3.png')\">w</b>",
       "<p>x</p><div>y</div><span>z</span><img><img><b>w</b>", 3},
      {"a remote address in a dropped property is not fetched, nor counted",
       "<p style=\"content:url(https://a.test/5.png)\">x</p>", "<p>x</p>", 0},
  });
  // A browser treats a name with two leading hyphens as a custom property and fetches nothing for
  // it by itself, which is what holds the address back. The span's data: image needs no fetch and
  // keeps its real property name. The prefix opens no way round the rules for a sender:
  // --remote-position is read as position and dropped.
  check_all(remote_allowed(), {
      {"remote declarations held, an own image written as it is", styled,
       "<p style=\"--remote-background:url(https://a.test/1.png) no-repeat\">x</p>"
       "<div style=\"--remote-background-image:url(http://a.test/2.png), url(&#39;https://a.test/3.png&#39;)\">y</div>"
       "<span style=\"background-image:url(" + std::string(kGifPixel) + ")\">z</span>"},
      {"a property of the page's held name is read as the one it holds",
       "<p style=\"--remote-position:fixed;--remote-background:url(https://a.test/6.png)\">x</p>",
       "<p style=\"--remote-background:url(https://a.test/6.png)\">x</p>"},
  });
}

// Undoes the renaming of the allowed mode: in the style attributes --remote-background becomes
// background again. The paragraph's text also contains --remote-x: and has to stay, so a plain
// replacement over the whole page would be wrong.
TEST(SanitizeHtml, HeldDeclarationsAreReleasedForOthers) {
  const std::string page =
      sanitize_html("<p style=\"margin:0;background:url(https://a.test/1.png) no-repeat\">--remote-x: \"y\"</p>"
                    "<i style=\"list-style-image:url(http://a.test/2.png)\">z</i>",
                    remote_allowed())
          .html;
  EXPECT_EQ(release_held_declarations(page),
            "<p style=\"margin:0;background:url(https://a.test/1.png) no-repeat\">--remote-x: &quot;y&quot;</p>"
            "<i style=\"list-style-image:url(http://a.test/2.png)\">z</i>")
      << page;
}

TEST(SanitizeHtml, ImageSources) {
  const std::string huge = "data:image/png;base64," + base64_encode(test_images::png(20000, 20000));
  const std::string too_large(kImageTooLargeText);
  // The keys are lower case and without angle brackets, as the lookup wants them, so a bracketed
  // Logo.1 finds logo.1. The values are judged like a data: address in the mail: an SVG is refused
  // under either type, and a PNG that is too large becomes text.
  RenderOptions options;
  options.inline_images["logo.1"] = kPngPixel;
  options.inline_images["drawing"] = "data:image/svg+xml;base64," + base64_encode("<svg/>");
  options.inline_images["svg-as-png"] = "data:image/png;base64," + base64_encode("<svg/>");
  options.inline_images["huge"] = huge;
  // A refused image keeps its element and loses the src. One that is too large is instead replaced
  // as a whole by kImageTooLargeText, a blank and the trimmed alt text, so its width goes too.
  check_all(options, {
      {"cid in brackets and mixed case", "<img src=\"cid:<Logo.1>\">", "<img src=\""s + kPngPixel + "\">"},
      {"cid with blanks around", "<img src=\"  cid:logo.1 \">", "<img src=\""s + kPngPixel + "\">"},
      {"unknown cid", "<img src=\"cid:other\">", "<img>"},
      {"an SVG part", "<img src=\"cid:drawing\" alt=\"d\">", "<img alt=\"d\">"},
      {"an SVG part said to be a PNG", "<img src=\"cid:svg-as-png\">", "<img>"},
      {"a part declaring too many pixels keeps its alt text", "a<img alt=\" x \" src=\"cid:huge\" width=\"9\">b",
       "a" + too_large + " xb"},
      {"data image kept", "<img src=\""s + kGifPixel + "\">", "<img src=\""s + kGifPixel + "\">"},
      {"data image declaring too many pixels", "<p><img src=\"" + huge + "\"></p>", "<p>" + too_large + "</p>"},
      {"data of another type", "<img src=\"data:text/html;base64,PHNjcmlwdD4=\">", "<img>"},
      {"data image that is not one", "<img src=\"data:image/gif;base64,R0lGOD\">", "<img>"},
      {"svg data image loses its source", "<img src=\"data:image/svg+xml,<svg/>\">", "<img>"},
      {"bare file name", "<img src=\"logo.png\">", "<img>"},
      {"path", "<img src=\"/images/logo.png\">", "<img>"},
      {"protocol-relative", "<img src=\"//a.test/x.png\">", "<img>"},
      {"capital scheme", "<img src=\"HTTPS://a.test/x.png\">", "<img>"},
      {"too short", "<img src=\"a:b\">", "<img>"},
      {"javascript", "<img src=\"javascript:alert(1)\">", "<img>"},
      {"tab inside scheme", "<img src=\"ht&#9;tp://a.test/x.png\">", "<img>"},
      {"other attributes stay", "<img src=\"cid:x\" alt=\"A\" width=\"10\" height=\"5\" onerror=\"alert(1)\">",
       "<img alt=\"A\" width=\"10\" height=\"5\">"},
      {"remote with leading blanks counted", "<img src=\"  https://a.test/x.png\">", "<img>", 1},
  });
  // These two are refused in both modes, which is why the same kinds of address above are not
  // counted as blocked.
  check_all(remote_allowed(), {
      {"capital scheme even when allowed", "<img src=\"HTTP://a.test/x.png\">", "<img>"},
      {"protocol-relative even when allowed", "<img src=\"//a.test/x.png\">", "<img>"},
  });
  EXPECT_EQ(sanitize_html("<img src=\"cid:logo.1\">", blocked()).html, "<img>") << "an empty map removes every cid";
}

// The attack's shape: a closed box of 200 different photos, each under the
// limit of one image; and the three ways a message's own images reach the page.
TEST(SanitizeHtml, AllTheImagesOfOneMessageShareOneBudget) {
  // The seed goes after the end of the PNG, so the addresses differ while the declared size stays
  // side x side.
  const auto photo = [](std::uint32_t side, std::uint32_t seed) {
    // Different bytes for each, as the attack's images were.
    return "data:image/png;base64," + base64_encode(test_images::png(side, side) + std::to_string(seed));
  };
  const std::string too_large(kImageTooLargeText);
  std::string box = "<details><summary>Open</summary>";
  // Each photo declares 4999 x 4999 = 24,990,001 pixels, under the 25,000,000 one image may have.
  // Two make 49,980,002, and a third would pass the 50,000,000 of a whole message. Lying in a
  // closed box does not exempt them.
  for (std::uint32_t i = 0; i < 200; ++i) box += "<img alt=\"photo " + std::to_string(i) + "\" src=\"" + photo(4999, i) + "\">";
  box += "</details>";
  const std::string html = sanitize_html_in_process(box, blocked()).html;
  std::size_t shown = 0;
  for (std::size_t at = html.find("<img"); at != std::string::npos; at = html.find("<img", at + 1)) ++shown;
  EXPECT_EQ(shown, 2u);
  // Photos are numbered from 0, so photo 2 is the first one refused.
  EXPECT_NE(html.find(too_large + " photo 2"), std::string::npos);
  EXPECT_NE(html.find(too_large + " photo 199"), std::string::npos);

  RenderOptions options = remote_allowed();  // else no background image is kept
  options.inline_images["part"] = photo(4000, 1);  // 16 million pixels
  const std::string background = "<p style=\"background-image:url(" + photo(4000, 2) + ")\">x</p>";
  // Images are counted at each use and wherever they come from. Three of 16,000,000 make
  // 48,000,000; one more of 1500 x 1500 adds 2,250,000 and would go past 50,000,000. The part used
  // three times and the background would make 64,000,000, so one of the four is refused. The
  // animation takes 40 frames of 1,000,000 each.
  const struct {
    const char* name;
    std::string html;
    std::size_t images_kept;  // sources and backgrounds left in the page
    std::uint64_t image_pixels;  // what they take, told to the page for its remote images
  } cases[] = {
      {"a part, a data: image and a background, 48 million together",
       "<img src=\"cid:part\"><img src=\"" + photo(4000, 3) + "\">" + background, 3, 48'000'000},
      {"a fourth is one too many", "<img src=\"cid:part\"><img src=\"" + photo(4000, 3) + "\">" + background +
       "<img alt=\"last\" src=\"" + photo(1500, 4) + "\">", 3, 48'000'000},
      {"the same part shown four times counts four times", "<img src=\"cid:part\"><img src=\"cid:part\"><img src=\"cid:part\">" +
       background, 3, 48'000'000},
      {"an animation, each of its frames",
       "<img src=\"data:image/png;base64," + base64_encode(test_images::apng(1000, 1000, 40)) + "\">", 1, 40'000'000},
  };
  for (const auto& c : cases) {
    const SanitizedHtml result = sanitize_html_in_process(c.html, options);
    const std::string& out = result.html;
    std::size_t kept = 0;
    // Finds the start of a data: image both in a src and in a url(), which counting img tags would
    // not.
    for (std::size_t at = out.find("data:image"); at != std::string::npos; at = out.find("data:image", at + 1)) ++kept;
    EXPECT_EQ(kept, c.images_kept) << c.name;
    EXPECT_EQ(result.image_pixels, c.image_pixels) << c.name;
  }
}

// A refused address costs the link only its href: text, target and rel stay. Character references
// are decoded first, then blanks and controls in front and tabs and line breaks inside are
// ignored, so each spelling of javascript: here is caught. A relative address passes, as ../x
// does, but the row with the no-break space shows that lacking a plain scheme is not enough by
// itself.
TEST(SanitizeHtml, Links) {
  check_all(blocked(), {
      {"https", "<a href=\"https://a.test/\">x</a>", a(" href=\"https://a.test/\"", "x")},
      {"mailto", "<a href=\"mailto:b@a.test\">x</a>", a(" href=\"mailto:b@a.test\"", "x")},
      {"cid", "<a href=\"cid:part\">x</a>", a(" href=\"cid:part\"", "x")},
      {"relative passes unchanged", "<a href=\"../x?y=1&amp;z\">x</a>", a(" href=\"../x?y=1&amp;z\"", "x")},
      {"own target and rel replaced", "<a href=\"https://a.test/\" target=\"_self\" rel=\"opener\">x</a>",
       a(" href=\"https://a.test/\"", "x")},
      {"no href still gets target and rel", "<a name=\"n\" id=\"i\">x</a>", a("", "x")},
      {"hreflang kept", "<a hreflang=\"en\" title=\"t\">x</a>", a(" hreflang=\"en\" title=\"t\"", "x")},
      {"data with blanks and capitals", "<a href=\"  DaTa:text/html,<script>alert(1)</script>\">x</a>",
       a("", "x")},
      {"data after a no-break space", "<a href=\"&nbsp;data:text/html,x\">x</a>", a("", "x")},
      {"data split by a line break", "<a href=\"da&#10;ta:text/html,x\">x</a>", a("", "x")},
      {"javascript", "<a href=\"javascript:alert(1)\">x</a>", a("", "x")},
      {"javascript in capitals", "<a href=\"JaVaScRiPt:alert(1)\">x</a>", a("", "x")},
      {"javascript behind blanks and controls", "<a href=\" &#1;&#9;javascript:alert(1)\">x</a>", a("", "x")},
      {"javascript split by a tab", "<a href=\"java&#9;script:alert(1)\">x</a>", a("", "x")},
      {"javascript split by a line feed", "<a href=\"java\nscript:alert(1)\">x</a>", a("", "x")},
      {"javascript from references", "<a href=\"&#106;&#x61;vascript&colon;alert(1)\">x</a>", a("", "x")},
      {"vbscript", "<a href=\"vbscript:msgbox\">x</a>", a("", "x")},
      {"file", "<a href=\"file:///etc/passwd\">x</a>", a("", "x")},
      {"blockquote cite checked too", "<blockquote cite=\"javascript:x\">q</blockquote>", "<blockquote>q</blockquote>"},
      {"q cite kept", "<q cite=\"https://a.test/\">q</q>", "<q cite=\"https://a.test/\">q</q>"},
      {"area keeps no address", "<map><area href=\"https://a.test/\" alt=\"x\"></map>", "<map><area></map>"},
  });
}

// Elements meet one of three ends: gone with their content, as script, form and svg; unwrapped, as
// button and section, so that only the children stay; or kept. textarea, xmp, noembed and
// plaintext hold raw text in which a parser sees no tags, so once unwrapped that text must be
// escaped, or an img written inside it would become a real element.
TEST(SanitizeHtml, RemovedAndUnwrappedElements) {
  check_all(blocked(), {
      {"style in head", "<html><head><style>p{color:red}</style></head><body><p>x</p></body></html>", "<p>x</p>"},
      {"script in div", "<div>a<script>alert(1)</script>b</div>", "<div>ab</div>"},
      {"button unwrapped", "<button onclick=\"x()\">Press</button>", "Press"},
      {"all nine removed with content",
       "<iframe src=\"https://a.test\">i</iframe><object>o</object><embed src=x><form>f<input></form>"
       "<noscript>n</noscript><svg><text>s</text></svg><math><mi>m</mi></math>",
       ""},
      {"kept inside unwrapped", "<section><b title=\"t\">x</b></section>", "<b title=\"t\">x</b>"},
      {"comments removed", "a<!-- <script>alert(1)</script> -->b", "ab"},
      {"doctype and conditional comment", "<!DOCTYPE html><!--[if IE]><script>x</script><![endif]-->y", "y"},
      {"template content unwrapped", "<template><b>x</b></template>", "<b>x</b>"},
      {"title text stays", "<title>T</title>x", "Tx"},
      {"textarea text escaped", "<textarea><script>alert(1)</script></textarea>",
       "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"xmp text escaped", "<xmp><img src=x onerror=alert(1)></xmp>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"noembed text escaped", "<noembed><img src=x></noembed>", "&lt;img src=x&gt;"},
      {"plaintext keeps the rest as text", "<plaintext><b>x", "&lt;b&gt;x"},
      {"svg foreign children go", "<svg><a href=\"javascript:x\"><text>t</text></a></svg><p>y</p>", "<p>y</p>"},
      {"mathml breakout", "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>", ""},
      {"style element in body", "<p>a<style>*{display:none}</style></p>", "<p>a</p>"},
      {"body, html and head tags gone", "<body bgcolor=\"#000\" onload=\"x()\">t</body>", "t"},
      {"meta, link, base gone", "<meta http-equiv=\"refresh\" content=\"0;url=x\"><link rel=stylesheet href=x>"
                               "<base href=\"https://evil.test/\">t",
       "t"},
      {"empty", "", ""},
  });
}

// Attributes are kept by element: scope only on th, bgcolor on tables but not on div. The parser
// adds the tbody that the tables lack. A dark bgcolor goes and white stays, as does a value that
// is no colour. A style's remote address is counted even when spelled with escapes or character
// references, and the #fff meant for a blocked #111 background goes with it.
TEST(SanitizeHtml, AttributesAndColours) {
  check_all(blocked(), {
      {"font keeps face and size, not colour", "<font face=\"Arial\" size=\"2\" color=\"red\">x</font>",
       "<font face=\"Arial\" size=\"2\">x</font>"},
      {"event handlers and ids go", "<p id=\"i\" name=\"n\" onclick=\"x()\" onmouseover=\"y()\" class=\"a b\">x</p>",
       "<p class=\"a b\">x</p>"},
      {"global attributes", "<div lang=\"en\" title=\"t\" align=\"center\" valign=\"top\" dir=\"rtl\">x</div>",
       "<div lang=\"en\" title=\"t\" align=\"center\" valign=\"top\" dir=\"rtl\">x</div>"},
      {"table attributes",
       "<table border=\"1\" cellpadding=\"2\" cellspacing=\"0\" width=\"100%\" summary=\"s\" background=\"http://x\">"
       "<tr><th scope=\"col\" colspan=\"2\">h</th><td rowspan=\"1\" headers=\"h\" nowrap>d</td></tr></table>",
       "<table border=\"1\" cellpadding=\"2\" cellspacing=\"0\" width=\"100%\" summary=\"s\"><tbody><tr>"
       "<th scope=\"col\" colspan=\"2\">h</th><td rowspan=\"1\" headers=\"h\">d</td></tr></tbody></table>"},
      {"scope only on th", "<table><tr><td scope=\"row\">d</td></tr></table>",
       "<table><tbody><tr><td>d</td></tr></tbody></table>"},
      {"ol start, col span", "<ol start=\"3\" type=\"a\"><li>x</li></ol>", "<ol start=\"3\"><li>x</li></ol>"},
      {"black bgcolor goes", "<table bgcolor=\"#000000\"><tr><td bgcolor=\"navy\">x</td></tr></table>",
       "<table><tbody><tr><td>x</td></tr></tbody></table>"},
      {"white and odd bgcolor stay", "<table bgcolor=\"#ffffff\"><tr bgcolor=\"nonsense\"><td>x</td></tr></table>",
       "<table bgcolor=\"#ffffff\"><tbody><tr bgcolor=\"nonsense\"><td>x</td></tr></tbody></table>"},
      {"bgcolor only where listed", "<div bgcolor=\"#fff\">x</div>", "<div>x</div>"},
      {"empty style removed", "<p style=\"\">x</p>", "<p>x</p>"},
      {"style of dropped properties removed", "<p style=\"position:fixed;opacity:0\">x</p>", "<p>x</p>"},
      {"style rewritten", "<span style=\"background:#000;color:#111\">x</span>",
       "<span style=\"background:#000;color:#f8fafc\">x</span>"},
      {"dropped dark background leaves no light text", "<div style=\"background:#000}\">x</div>", "<div>x</div>"},
      {"dropped remote background leaves no light text",
       "<span style=\"background:#111 url(http://e.test/t);color:#fff\">x</span>", "<span>x</span>", 1},
      {"style url blocked in any property", "<li style=\"list-style-image:URL(&quot;http://e.test/t&quot;);margin:0\">x</li>",
       "<li style=\"margin:0\">x</li>", 1},
      {"style url spelled with a character reference", "<p style=\"background-image:u&#114;l(http://e.test/t)\">x</p>",
       "<p>x</p>", 1},
      {"style escaped url blocked", "<div style=\"border-image:u\\72l(http://e.test/t) 1\">x</div>", "<div>x</div>", 1},
      {"style quotes re-escaped", "<p style='font-family:\"A B\",serif'>x</p>",
       "<p style=\"font-family:&quot;A B&quot;,serif\">x</p>"},
      {"style with an unclosed string removed", "<p style='font-family:\"A&quot;\"'>x</p>", "<p>x</p>"},
      {"attribute value escaped", "<p title='\"&gt;&lt;script&gt;'>x</p>", "<p title=\"&quot;&gt;&lt;script&gt;\">x</p>"},
  });
  // This flag turns off only the judging of colours: the black bgcolor and the white text stay,
  // while opacity is still dropped.
  RenderOptions off;
  off.force_readable_colors = false;
  check_all(off, {
      {"bgcolor not judged when off", "<table bgcolor=\"#000\"><tr><td>x</td></tr></table>",
       "<table bgcolor=\"#000\"><tbody><tr><td>x</td></tr></tbody></table>"},
      {"style still cleaned when off", "<p style=\"color:#fff;opacity:0\">x</p>", "<p style=\"color:#fff\">x</p>"},
  });
}

// The outputs are what an HTML parser builds, written out again. It drops the first line feed
// after a pre tag, so the writer has to put one back for both to survive. A NUL vanishes from text
// but becomes U+FFFD in an attribute value. A tag cut off by the end of the message never becomes
// an element, so its remote address is not counted. Links cannot nest: the second start tag closes
// the first, which stays as an empty link.
TEST(SanitizeHtml, MarkupRepairAndText) {
  check_all(blocked(), {
      {"unclosed elements closed", "<div><b>x", "<div><b>x</b></div>"},
      {"misnested formatting", "<b><i>x</b>y</i>", "<b><i>x</i></b><i>y</i>"},
      {"text escaped", "1 < 2 &amp; 3 > 2 &lt;script&gt;", "1 &lt; 2 &amp; 3 &gt; 2 &lt;script&gt;"},
      {"attribute without quotes", "<p title=a>x</p>", "<p title=\"a\">x</p>"},
      {"pre keeps its leading line feed", "<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
      {"void elements", "a<br>b<hr>c<wbr>d", "a<br>b<hr>c<wbr>d"},
      {"broken UTF-8 replaced", "a\xff" "b", "a\xEF\xBF\xBD" "b"},
      {"NUL dropped, the text after it kept", "a\0b"s, "ab"},
      {"NUL in an attribute value replaced", "<p title=\"a\0b\">x</p>"s,
       "<p title=\"a\xEF\xBF\xBD" "b\">x</p>"},
      {"upper-case tags", "<DIV STYLE=\"FONT-SIZE:12PX\">x</DIV>", "<div style=\"font-size:12PX\">x</div>"},
      {"slash separated attribute", "<img/src=\"https://a.test/x\"/onerror=alert(1)>", "<img>", 1},
      {"unterminated tag", "<p>x<img src=\"https://a.test/x", "<p>x</p>"},
      {"a link inside a link closes the first", "<a href=\"https://a.test/\"><a href=\"https://b.test/\">x</a></a>",
       a(" href=\"https://a.test/\"", "") + a(" href=\"https://b.test/\"", "x")},
  });
}

// A walk that called itself once for each of the 300,000 open elements could exhaust the stack.
// The text must still come out, and the output must end with its tags closed.
TEST(SanitizeHtml, DeepNestingNeitherCrashesNorRecurses) {
  std::string deep;
  for (int i = 0; i < 300000; ++i) deep += "<span>";
  deep += "x";
  const SanitizedHtml result = sanitize_html(deep, blocked());
  EXPECT_NE(result.html.find('x'), std::string::npos);
  EXPECT_TRUE(result.html.ends_with("</span>"));
}

// How deeply the sanitiser's output nests, or nothing when a tag is left
// open or closed out of turn. The output escapes every "<" of text, so each
// "<" starts a tag.
std::optional<std::size_t> nesting_of(std::string_view html) {
  std::vector<std::string> open;
  std::size_t deepest = 0;
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    const std::size_t end = html.find_first_of(" >", at);
    if (end == std::string_view::npos) return std::nullopt;
    if (html[at + 1] == '/') {
      // The name of an end tag starts two characters after the bracket, past the slash. The test
      // for an empty list has to come first, since back() on it would be undefined.
      if (open.empty() || open.back() != html.substr(at + 2, end - at - 2)) return std::nullopt;
      open.pop_back();
      continue;
    }
    std::string name(html.substr(at + 1, end - at - 1));
    // Void elements have no end tag, so pushing them would leave them open and make the next end
    // tag fail to match.
    if (name == "br" || name == "hr" || name == "img" || name == "wbr" || name == "col" || name == "area") continue;
    open.push_back(std::move(name));
    deepest = std::max(deepest, open.size());
  }
  if (!open.empty()) return std::nullopt;
  return deepest;
}

TEST(SanitizeHtml, NestingPastTheLimitIsShownFlat) {
  // One level of markup, repeated kLevels times with a numbered word inside each. An empty close
  // leaves the elements for the parser to close.
  struct Shape {
    const char* name;
    const char* open;
    const char* close;
    std::size_t least_depth = kMaxNestingDepth / 2;  // how deep the output still nests
  };
  // The least depths differ by what stays: x-box is unwrapped, so its output need not nest at all,
  // and bold has to reach only kMaxOpenFormatting, while the others must reach half of
  // kMaxNestingDepth.
  const Shape shapes[] = {
      {"div", "<div>", "</div>"},
      {"unclosed div", "<div>", ""},
      {"blockquote", "<blockquote class=q>", "</blockquote>"},
      {"list in list item", "<ul><li>", ""},
      {"table in cell", "<table><tr><td>", "</td></tr></table>"},
      {"bold with attributes: formatting elements stop sooner", "<b title=t>", "", kMaxOpenFormatting},
      {"unknown element", "<x-box>", "</x-box>", 0},
      {"mixed", "<div><span><font face=f>", "</font></span></div>"},
  };
  constexpr int kLevels = 3000;
  for (const Shape& shape : shapes) {
    std::string html;
    // The blank after the number keeps w1 from matching inside w10.
    for (int i = 0; i < kLevels; ++i) html += shape.open + ("w" + std::to_string(i) + " ");
    for (int i = 0; i < kLevels; ++i) html += shape.close;
    const std::string out = sanitize_html(html, blocked()).html;
    const auto depth = nesting_of(out);
    ASSERT_TRUE(depth.has_value()) << shape.name;
    EXPECT_LE(*depth, kMaxNestingDepth) << shape.name;
    // The lower bound catches an output that stays within the limit by throwing the markup away.
    EXPECT_GE(*depth, shape.least_depth) << shape.name;
    std::size_t at = 0;
    for (int i = 0; i < kLevels && at != std::string::npos; ++i) {
      // Each search starts where the last word was found, so the words must come out in their
      // order. A missing word sets npos and ends the loop, which gives one failure instead of
      // thousands.
      at = out.find("w" + std::to_string(i) + " ", at);
      EXPECT_NE(at, std::string::npos) << shape.name << ": text of level " << i;
    }
  }
}

TEST(SanitizeHtml, TheDroppedTagsTakeNothingElse) {
  std::string deep;
  // Opens as many elements as the limit allows, so each div after them is past it and has its tags
  // dropped.
  for (std::size_t i = 0; i < kMaxNestingDepth; ++i) deep += "<div>";
  // A bare bracket, a comment holding a tag and an attribute value holding a bracket could each
  // mislead whatever looks for the end of a dropped tag. The bare bracket, b and c must come out
  // as text, with nothing of the tags around them.
  const std::string out = sanitize_html(deep + "a <<div>b<!-- <div> --><div title=\"x>\">c</div></div>", blocked()).html;
  EXPECT_NE(out.find("<div>a &lt;bc</div>"), std::string::npos) << out;
  EXPECT_EQ(nesting_of(out), kMaxNestingDepth);
}

TEST(SanitizeHtml, LongWordsGetPlacesToBreak) {
  const auto times = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string e_acute = "\xC3\xA9";
  const std::string e_combined = "e\xCC\x81";  // e and a combining acute accent
  // A run is counted in characters, across inline elements, until white space, a br, a block or a
  // visible wbr: 450 letters split as 200, 200 and 50, and 150 before a b element leave room for
  // 50 within it. In the row with combining accents, the a, 99 pairs and the next e make 200, but
  // a break there would cut the accent from its letter, so it comes after the 100th pair.
  check_all(blocked(), {
      {"a break every run of 200", times("a", 450), times("a", 200) + "<wbr>" + times("a", 200) + "<wbr>" +
                                                         times("a", 50)},
      {"the run goes on through inline elements", times("a", 150) + "<b>" + times("a", 100) + "</b>",
       times("a", 150) + "<b>" + times("a", 50) + "<wbr>" + times("a", 50) + "</b>"},
      {"white space ends a run", times("a", 150) + " " + times("a", 150), times("a", 150) + " " + times("a", 150)},
      {"a line feed ends a run", times("a", 150) + "\n" + times("a", 150), times("a", 150) + "\n" + times("a", 150)},
      {"a line break ends a run", times("a", 150) + "<br>" + times("a", 150),
       times("a", 150) + "<br>" + times("a", 150)},
      {"so does a block", "<p>" + times("a", 150) + "</p><p>" + times("a", 150) + "</p>",
       "<p>" + times("a", 150) + "</p><p>" + times("a", 150) + "</p>"},
      {"a kept break starts the run afresh", times("a", 200) + "<wbr>" + times("a", 50),
       times("a", 200) + "<wbr>" + times("a", 50)},
      {"a hidden break does not", times("a", 150) + "<wbr style=\"display:none\">" + times("a", 100),
       times("a", 150) + "<wbr style=\"display:none\">" + times("a", 50) + "<wbr>" + times("a", 50)},
      {"a character reference is one character", times("&lt;", 201), times("&lt;", 200) + "<wbr>&lt;"},
      {"characters, not bytes", times(e_acute, 300), times(e_acute, 200) + "<wbr>" + times(e_acute, 100)},
      {"never before a combining mark", "a" + times(e_combined, 150),
       "a" + times(e_combined, 100) + "<wbr>" + times(e_combined, 50)},
      {"inside pre too", "<pre>" + times("a", 201) + "</pre>", "<pre>" + times("a", 200) + "<wbr>a</pre>"},
      {"never inside an attribute", "<p title=\"" + times("a", 300) + "\">x</p>",
       "<p title=\"" + times("a", 300) + "\">x</p>"},
  });
}

// Ordinary markup a parser keeps shallow on its own is never rewritten,
// however long it runs.
TEST(LimitNesting, LeavesShallowMarkupAlone) {
  const auto repeated = [](std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  // Several of these repeat start tags without end tags, yet the depth stays small because the
  // parser closes p, li, td, dt and a by itself when the next one comes. Setting start tags
  // against end tags would take them for deep. Tags inside comments, scripts, styles and attribute
  // values open nothing at all.
  const std::pair<const char*, std::string> cases[] = {
      {"paragraphs never closed", repeated("<p>text", 2000)},
      {"list items never closed", "<ul>" + repeated("<li>item", 2000) + "</ul>"},
      {"cells and rows never closed", "<table>" + repeated("<tr><td>a<td>b", 2000) + "</table>"},
      {"definitions never closed", "<dl>" + repeated("<dt>t<dd>d", 2000) + "</dl>"},
      {"font left open in every paragraph", repeated("<p><font face=\"Arial\">text</p>", 2000)},
      {"formatting left open in cells", "<table>" + repeated("<tr><td><b><i>x</td>", 2000) + "</table>"},
      {"links never closed", repeated("<a href=\"https://a.test/\">x", 2000)},
      {"headings never closed", repeated("<h2>title<h3>sub", 2000)},
      {"void and self-closed", repeated("<br><img src=x><hr/><wbr/>", 2000)},
      {"tags inside comments, scripts and attributes",
       repeated("<!-- <div> --><script>'<div>'</script><p title=\"<div>\">x</p><style><div></style>", 2000)},
      {"document wrapper", "<html><head><title>t</title></head><body>" + repeated("<div>x</div>", 2000) +
                               "</body></html>"},
      {"svg shapes", "<svg>" + repeated("<g><rect/></g><path d=\"M0\"/>", 2000) + "</svg>"},
  };
  for (const auto& [name, html] : cases) {
    const ShallowHtml shallow = limit_nesting(html, kMaxNestingDepth, 1000);
    EXPECT_FALSE(shallow.rewritten.has_value()) << name;
    // Every piece ends where no element is open: the sanitiser's output of
    // the pieces is its output of the whole.
    std::size_t start = 0;
    std::string pieces;
    // The ends are offsets into html in rising order, each closing one piece and opening the next.
    // A cut inside an open element would have the sanitiser close it at the end of one piece and
    // lose it for the next, so the joined output would differ from the whole.
    for (const std::size_t end : shallow.piece_ends) {
      pieces += sanitize_html(std::string_view(html).substr(start, end - start), blocked()).html;
      start = end;
    }
    // What follows the last end is a piece too; with no ends at all it is the whole message.
    pieces += sanitize_html(std::string_view(html).substr(start), blocked()).html;
    const std::string whole = sanitize_html(html, blocked()).html;
    // Serves only the failure message, which quotes both outputs from the first byte where they
    // part. Given both ends, mismatch also copes with outputs of different length.
    const auto differ = std::mismatch(pieces.begin(), pieces.end(), whole.begin(), whole.end());
    EXPECT_TRUE(pieces == whole) << name << ": from " << std::string(differ.first, pieces.end()).substr(0, 80)
                                 << " against " << std::string(differ.second, whole.end()).substr(0, 80);
  }
}

TEST(LimitNesting, LongMessagesAreCutWhereNothingIsOpen) {
  // Every paragraph closes what it opens, so the end of each is a possible place to cut.
  std::string paragraphs;
  while (paragraphs.size() < 3 * kPieceBytes) paragraphs += "<p>Some <b>text</b> and a <a href=\"https://a.test/\">link</a></p>";
  const ShallowHtml cut = limit_nesting(paragraphs);
  ASSERT_GE(cut.piece_ends.size(), 2U);
  for (const std::size_t end : cut.piece_ends) EXPECT_TRUE(paragraphs.substr(0, end).ends_with("</p>")) << end;
  EXPECT_TRUE(limit_nesting("<table><tr><td>" + paragraphs + "</td></tr></table>").piece_ends.empty())
      << "one table around it all: no place to cut";
}

TEST(UrlScheme, ReadsLikeABrowser) {
  // A null scheme means none is found: the name has to begin with a letter and reach its colon
  // without a blank or slash. Blanks and controls in front are skipped, tabs and line breaks
  // within are removed, and the result is lower-cased. A no-break space is not skipped, so nothing
  // is found behind it.
  const std::pair<const char*, const char*> cases[] = {
      {"https://a", "https"},     {"  HTTP://a", "http"},       {"\x01java\tscript:x", "javascript"},
      {"ja\r\nva:x", "java"},     {"a+b-c.d:x", "a+b-c.d"},      {"relative/path", nullptr},
      {"//host/x", nullptr},      {"1http:x", nullptr},          {"\xC2\xA0javascript:x", nullptr},
      {"java script:x", nullptr}, {"", nullptr},                 {":x", nullptr},
  };
  for (const auto& [address, scheme] : cases) {
    const auto found = url_scheme(address);
    if (scheme == nullptr) {
      EXPECT_FALSE(found.has_value()) << address;
    } else {
      EXPECT_EQ(found.value_or("<none>"), scheme) << address;
    }
  }
  EXPECT_TRUE(is_allowed_url_scheme("openpgp4fpr"));
  EXPECT_FALSE(is_allowed_url_scheme("javascript"));
}

TEST(FilterAttribute, OnlyCountsRemoteImages) {
  // Passed to all four calls, so the final count adds them up. Only the https src raises it: the
  // address without a scheme is removed but not counted, and an address in an alt or an href is no
  // image and is kept.
  BlockedImages counter;
  const RenderOptions options;
  EXPECT_EQ(filter_attribute("img", "src", "https://a.test/x", options, counter).kind,
            AttributeDecision::Kind::remove);
  EXPECT_EQ(filter_attribute("img", "src", "//a.test/x", options, counter).kind, AttributeDecision::Kind::remove);
  EXPECT_EQ(filter_attribute("img", "alt", "https://a.test/x", options, counter).kind, AttributeDecision::Kind::keep);
  EXPECT_EQ(filter_attribute("a", "href", "https://a.test/x", options, counter).kind, AttributeDecision::Kind::keep);
  EXPECT_EQ(counter.count(), 1u);
}

}  // namespace
}  // namespace tovra
