/*
 * Pins the conversions between plain text and HTML in both directions. Plain text is split into
 * lines, quote lines are gathered into blocks, and each word is then escaped, linked or given
 * break points inside one wrapper element. The way back drops tags, turns some of them into line
 * breaks, resolves a few references and tidies blank lines. Outputs are compared byte for byte, so
 * white space matters in the expected strings.
 */
#include "sanitize/conversions.hpp"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// The views own nothing; the tables fill them from string literals, which live as long as the
// program.
struct Case {
  const char* name;
  std::string_view input;
  std::string_view expected;
};

const std::string kOpen = "<div class=\"mail-plain\">";
const std::string kClose = "</div>";

// Both arguments go in as they are, so a test has to pass them already escaped, as it does with
// &amp; in an address.
std::string link(std::string_view href, std::string_view text) {
  return "<a href=\"" + std::string(href) + "\" target=\"_blank\" rel=\"noopener noreferrer\">" + std::string(text) +
         "</a>";
}

// Each input character is replaced once: '<' becomes &lt;, and the ampersand this brings in is not
// escaped again. A second call would escape it, so text must pass through exactly once.
TEST(EscapeHtml, ReplacesTheFiveCharactersAndNothingElse) {
  EXPECT_EQ(escape_html("a&b<c>d\"e'f\n\tg\xC3\xA9"), "a&amp;b&lt;c&gt;d&quot;e&#39;f\n\tg\xC3\xA9");
  EXPECT_EQ(escape_html(""), "");
  EXPECT_EQ(escape_html("&amp;"), "&amp;amp;") << "already escaped text is escaped again";
}

// Each line is written with its own line feed, even when the input lacks a final one, so "a" and
// "a\n" come out alike. Only empty input gives an empty wrapper.
TEST(PlainTextToHtml, LinesAndQuoteBlocks) {
  const std::string qs = "<blockquote class=\"mail-quote\">";
  const std::string qe = "</blockquote>";
  const Case cases[] = {
      {"empty", "", "<div class=\"mail-plain\"></div>"},
      {"final line feed starts no line", "a\n", "<div class=\"mail-plain\">a\n</div>"},
      {"carriage return belongs to the break", "a\r\nb", "<div class=\"mail-plain\">a\nb\n</div>"},
      {"lone carriage return is text", "a\rb", "<div class=\"mail-plain\">a\rb\n</div>"},
      {"empty lines stay", "a\n\nb", "<div class=\"mail-plain\">a\n\nb\n</div>"},
      {"blanks and tabs only", " \t \t", "<div class=\"mail-plain\"> \t \t\n</div>"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_text_to_html(c.input), c.expected) << c.name;

  // The block is closed before the first unquoted line, so "three" lands outside it.
  EXPECT_EQ(plain_text_to_html("one\n> two\nthree"),
            kOpen + "one\n" + qs + "two\n" + qe + "three\n" + kClose);
  EXPECT_EQ(plain_text_to_html("one\n> two"), kOpen + "one\n" + qs + "two\n" + qe + kClose)
      << "a quote at the end is closed just before the wrapper";
  // A run of '>' at the start goes together with one blank after it, so ">> b" leaves "b". In "> >
  // c" the run ends at the blank, and the second '>' stays as escaped text. A bare ">" leaves an
  // empty line inside the block.
  EXPECT_EQ(plain_text_to_html("> a\n>> b\n> > c\n  >d\n>"),
            kOpen + qs + "a\nb\n&gt; c\nd\n\n" + qe + kClose)
      << "one block, not nested; '>' after a blank stays; indentation before '>' is ignored";
  EXPECT_EQ(plain_text_to_html("\xC2\xA0> x"), kOpen + qs + "x\n" + qe + kClose)
      << "any Unicode white space before '>' makes a quote line";
  EXPECT_EQ(plain_text_to_html("> a\nb\n> c"), kOpen + qs + "a\n" + qe + "b\n" + qs + "c\n" + qe + kClose);
}

TEST(PlainTextToHtml, LinksAndEscaping) {
  const std::string amp_url = "https://example.com/?a=1&amp;b=2";
  // The trailing ")." is cut off before the word is judged and put back after the link. The
  // ampersand is escaped in the attribute and in the shown text alike.
  EXPECT_EQ(plain_text_to_html("see https://example.com/?a=1&b=2)."),
            kOpen + "see " + link(amp_url, amp_url) + ").\n" + kClose);
  EXPECT_EQ(plain_text_to_html("(https://example.com/x)"), kOpen + "(https://example.com/x)\n" + kClose)
      << "an opening parenthesis is part of the core, so it is not an address";
  EXPECT_EQ(plain_text_to_html("HTTPS://example.com www.example.com"),
            kOpen + "HTTPS://example.com www.example.com\n" + kClose);
  EXPECT_EQ(plain_text_to_html("http://"), kOpen + link("http://", "http://") + "\n" + kClose);
  EXPECT_EQ(plain_text_to_html("https:/"), kOpen + "https:/\n" + kClose);
  EXPECT_EQ(plain_text_to_html("mail bob@example.com, please"),
            kOpen + "mail " + link("mailto:bob@example.com", "bob@example.com") + ", please\n" + kClose);
  // None of these is a mail address: the first has two '@', the second begins with one, and the
  // third has no '.'.
  EXPECT_EQ(plain_text_to_html("a@b@c.d @x.y bob@example"), kOpen + "a@b@c.d @x.y bob@example\n" + kClose);
  EXPECT_EQ(plain_text_to_html("x.y@"), kOpen + link("mailto:x.y@", "x.y@") + "\n" + kClose)
      << "a '.' and one '@' at the end still count as an address";
  EXPECT_EQ(plain_text_to_html("...!?"), kOpen + "...!?\n" + kClose) << "an empty core is plain text";
  EXPECT_EQ(plain_text_to_html("<b>\"q\" & 'a'</b>"),
            kOpen + "&lt;b&gt;&quot;q&quot; &amp; &#39;a&#39;&lt;/b&gt;\n" + kClose);
  // The last '>' counts as trailing punctuation and follows the link as &gt;, while the quote and
  // the inner brackets are escaped within it.
  EXPECT_EQ(plain_text_to_html("https://x.test/\"><script>"),
            kOpen + link("https://x.test/&quot;&gt;&lt;script", "https://x.test/&quot;&gt;&lt;script") + "&gt;\n" +
                kClose)
      << "an address can never leave its attribute";
  EXPECT_EQ(plain_text_to_html("a\tb  c"), kOpen + "a\tb  c\n" + kClose);
}

TEST(PlainTextToHtml, LongWordsGetPlacesToBreak) {
  // A break point comes after 200 characters, counted anew for each word: 250 become 200 and 50.
  // The address has 15 + 235 = 250 characters, so its shown text breaks after 15 + 185, while the
  // href gets no <wbr>, which would change the target.
  const std::string word(250, 'w');
  const std::string broken = std::string(200, 'w') + "<wbr>" + std::string(50, 'w');
  const std::string address = "https://a.test/" + std::string(235, 'p');
  const std::string shown = "https://a.test/" + std::string(185, 'p') + "<wbr>" + std::string(50, 'p');
  EXPECT_EQ(plain_text_to_html(word + " " + word), kOpen + broken + " " + broken + "\n" + kClose);
  EXPECT_EQ(plain_text_to_html(address + ")."), kOpen + link(address, shown) + ").\n" + kClose)
      << "the address itself stays whole";
}

// The scanner keeps little state, and many rows pin what follows from that. One end tag clears the
// skip flag however many start tags set it, so the nested script leaves "y". An unfinished
// reference or tag at the end takes its text with it, so "Tom&Jerry" gives "Tom". A CDATA section
// is text only while an svg or math element is open; after </svg> or a self-closed <svg/> it is
// dropped as a comment.
TEST(HtmlToText, Table) {
  const Case cases[] = {
      {"paragraphs, nbsp and bold", "<p>Hello&nbsp;<b>world</b></p><p>Second</p>", "Hello world\n\nSecond"},
      {"br forms; br/ is another name", "a<br>b<br />c<br/>d", "a\nb\ncd"},
      {"upper-case p with attributes", "a<P class=\"x\">b", "a\nb"},
      {"h5, td, ul do not break", "a<h5>b</h5><td>c</td><ul>d", "abcd"},
      {"h4, li, tr, table, div break", "a<h4>b</h4>c<li>d<tr>e<table>f<div>g", "a\nb\nc\nd\ne\nf\ng"},
      {"skipped elements", "a<script>x<y</script>b<style>p{}</style>c<title>t</title>d", "abcd"},
      {"title ends skipping inside head", "<head><title>T</title>kept</head>body", "keptbody"},
      {"skipping is one flag", "<script><script>x</script>y", "y"},
      {"gt inside a skipped element is dropped", "<style>a>b</style>ok", "ok"},
      {"references", "&lt;&gt;&amp;&quot;&apos;&#39;&nbsp;&#160;.", "<>&\"''  ."},
      {"unknown references vanish", "a&copy;b&#8217;c", "abc"},
      {"bare ampersand swallows the rest", "Tom&Jerry", "Tom"},
      {"reference gives up after nine bytes", "&abcdefghijKLM", "KLM"},
      {"unclosed tag drops the rest", "before<after", "before"},
      {"lone gt outside a tag stays", "a > b", "a > b"},
      {"three blank lines become one", "a<br><br><br><br>b", "a\n\nb"},
      {"trailing blanks and outer blank lines go", "\n\n  x  \n\n", "x"},
      {"carriage returns go with the line ends", "a \r\n\r\n\r\nb\r", "a\n\nb"},
      {"indentation stays", "a<br>   b", "a\n   b"},
      {"comment ended by its first gt", "a<!-- x > y -->b", "a y -->b"},
      {"tag restarts at a second lt", "x<a <p>y", "x\ny"},
      {"empty", "", ""},
      {"entity split by multibyte", "&\xC3\xA9;x", "x"},
      {"character data in SVG and MathML is text", "<svg><![CDATA[a<b]]></svg><math><![CDATA[&c]]></math>", "a<b&c"},
      {"character data in a foreign table, as mail has it", "<table><svg><desc><![CDATA[x]]>\n", "x"},
      {"character data elsewhere is a comment", "a<![CDATA[x]]>b<svg></svg><![CDATA[y]]>c<svg/><![CDATA[z]]>d", "abcd"},
      {"character data left open runs to the end", "<math><![CDATA[x]", "x]"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_to_text(c.input), c.expected) << c.name;
}

}  // namespace
}  // namespace tovra
