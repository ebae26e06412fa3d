/*
 * Checks the cleaner for stored signature HTML in two steps. The first table runs
 * clean_stored_html and then feeds it its own result, which must come back unchanged. The second
 * hands raw input to stored_html_for_page twice, with remote images blocked and allowed; a blocked
 * address moves from src to data-remote-src instead of being lost. Both tables share one hostile
 * sample and compare exact strings, so attribute order and escaping count as well.
 */
#include "sanitize/stored_html.hpp"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Stands right after href in the expected link. The leading space belongs to it, because the
// comparison is on the exact text.
constexpr std::string_view kLinkAttributes = " target=\"_blank\" rel=\"noopener noreferrer nofollow\"";

// What an imported settings file may hold in a signature.
const std::string kHostile =
    "<style>#sidebar{background:rgb(255,0,255)!important}</style>"
    "<meta http-equiv=\"refresh\" content=\"0;url=https://away.test/\"><base href=\"https://away.test/\">"
    "<link rel=\"stylesheet\" href=\"https://away.test/a.css\">"
    "<div style=\"position:fixed;inset:0;width:100vw;height:100vh;z-index:9;color:#123456\">Cover</div>"
    "<form action=\"https://away.test/\"><button>Send</button></form>"
    "<iframe src=\"https://away.test/\"></iframe><script>alert(1)</script>"
    "<svg><foreignObject><div>Inside</div></foreignObject></svg>"
    "<img src=\"http://127.0.0.1:9/track.gif\" alt=\"Logo\">"
    "<p style=\"background:url(http://127.0.0.1:9/bg.png);color:#123456\">Ann</p>";

TEST(StoredHtml, CleaningKeepsTheEditorsWorkAndNothingThatActsOnThePage) {
  struct Case {
    const char* name;
    std::string html;
    std::string expected;
  };
  // In the hostile sample, style, meta, base, link, form, iframe, script and svg go together with
  // their contents, so neither Send nor Inside survives. The Cover div loses position and z-index;
  // the inset it keeps has no effect on an unpositioned box. Remote addresses stay at this step,
  // since blocking them is left to stored_html_for_page.
  const std::vector<Case> cases = {
      {"bold, italic, list and link as the editors make them",
       "<div><b>Ann</b> <i>Lee</i></div><ul><li>One</li><li>Two</li></ul><a href=\"https://ann.test/\">Site</a>",
       "<div><b>Ann</b> <i>Lee</i></div><ul><li>One</li><li>Two</li></ul><a href=\"https://ann.test/\"" +
           std::string(kLinkAttributes) + ">Site</a>"},
      {"a hostile settings file",
       kHostile,
       "<div style=\"inset:0;width:100vw;height:100vh;color:#123456\">Cover</div>"
       "<img src=\"http://127.0.0.1:9/track.gif\" alt=\"Logo\">"
       "<p style=\"background:url(http://127.0.0.1:9/bg.png);color:#123456\">Ann</p>"},
      {"escaped plain text stays text", "Ann &amp; Co &lt;b&gt;", "Ann &amp; Co &lt;b&gt;"},
      {"an address kept aside by the page is no attribute of the store",
       "<img data-remote-src=\"http://127.0.0.1:9/x\">", "<img>"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    const std::string once = clean_stored_html(c.html);
    EXPECT_EQ(once, c.expected) << c.name;
    // A second pass must not decode text into markup: &lt;b&gt; has to stay escaped both times.
    EXPECT_EQ(clean_stored_html(once), once) << c.name << ": cleaning again changes it";
  }
}

TEST(StoredHtml, ThePageLoadsRemoteImagesOnlyWhenAllowedAndKeepsTheirAddresses) {
  struct Case {
    const char* name;
    std::string html;
    std::string blocked;  // remote images not allowed
    std::string allowed;
  };
  // The address is renamed in place, so alt stays in front of data-remote-src. A data: image keeps
  // its src in both modes and a cid: image loses it in both. A remote CSS background has no
  // counterpart to data-remote-src: when blocked, that declaration is dropped and the colour
  // beside it stays.
  const std::vector<Case> cases = {
      {"the hostile file", kHostile,
       "<div style=\"inset:0;width:100vw;height:100vh;color:#123456\">Cover</div>"
       "<img data-remote-src=\"http://127.0.0.1:9/track.gif\" alt=\"Logo\">"
       "<p style=\"color:#123456\">Ann</p>",
       clean_stored_html(kHostile)},
      {"images of every kind keep their places",
       "<img src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7\"><img><img src=\"https://a.test/1.png?a=1&amp;b=&quot;2\">"
       "<img src=\"cid:x\"><img alt=\"&lt;img src=&quot;http://x&quot;&gt;\" src=\"https://a.test/2.png\">",
       "<img src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7\"><img>"
       "<img data-remote-src=\"https://a.test/1.png?a=1&amp;b=&quot;2\"><img>"
       "<img alt=\"&lt;img src=&quot;http://x&quot;&gt;\" data-remote-src=\"https://a.test/2.png\">",
       "<img src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7\"><img><img src=\"https://a.test/1.png?a=1&amp;b=&quot;2\">"
       "<img><img alt=\"&lt;img src=&quot;http://x&quot;&gt;\" src=\"https://a.test/2.png\">"},
      {"text that looks like an image tag", "&lt;img src=\"http://x\"&gt;<img src=\"http://a.test/1\">",
       "&lt;img src=&quot;http://x&quot;&gt;<img data-remote-src=\"http://a.test/1\">",
       "&lt;img src=&quot;http://x&quot;&gt;<img src=\"http://a.test/1\">"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stored_html_for_page(c.html, false), c.blocked) << c.name;
    EXPECT_EQ(stored_html_for_page(c.html, true), c.allowed) << c.name;
  }
}

}  // namespace
}  // namespace tovra
