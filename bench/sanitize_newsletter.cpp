// The sanitiser, parsing in this process, on a ~300 KB newsletter against
// gumbo's bare parse of the same text.
//
// The newsletter is generated here from a few templates repeated with
// variation: layout tables, inline styles and bgcolor, font tags, remote
// images with srcset, tracking links, style blocks, conditional comments,
// entities and text outside ASCII. The sanitiser runs as for reading: remote
// images blocked, readable colours on. The reference is gumbo parsing the
// same text the way the sanitiser asks it to (as the content of a body,
// errors not recorded) and freeing the tree, with gumbo's own allocator.
// Runs alternate; medians are compared.
//
// Also what the bounds on shown texts cost the same letter when it is read:
// its text (html_to_text of it, as the view holds) bounded line by line and
// its sender's and twenty recipients' addresses bounded, against the
// sanitiser's own time on it.
//
// Usage: bench-sanitize [runs]   (default 31)

#include <gumbo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "sanitize/conversions.hpp"
#include "sanitize/sanitize_html.hpp"
#include "sanitize/shown_characters.hpp"
#include "sanitize/shown_text.hpp"

namespace {

using tovra::bench::median;

using Clock = std::chrono::steady_clock;

constexpr std::size_t kTargetBytes = 300 * 1024;

const char* pick(const std::vector<const char*>& choices, int n) { return choices[n % choices.size()]; }

std::string head() {
  return R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:o="urn:schemas-microsoft-com:office:office">
<head><meta http-equiv="Content-Type" content="text/html; charset=utf-8"><title>Weekly digest</title>
<!--[if gte mso 9]><xml><o:OfficeDocumentSettings><o:PixelsPerInch>96</o:PixelsPerInch></o:OfficeDocumentSettings></xml><![endif]-->
<style type="text/css">
body{margin:0;padding:0;background-color:#1b1b2f;color:#e0e0e0;font-family:Helvetica,Arial,sans-serif}
.wrapper{width:100%;table-layout:fixed}.card{background:#22223b;border-radius:8px}
a{color:#9ad1ff;text-decoration:none}@media screen and (max-width:600px){.col{display:block!important;width:100%!important}}
</style></head>
<body bgcolor="#1b1b2f" style="margin:0;padding:0;background-color:#1b1b2f;">
<center class="wrapper"><table role="presentation" width="600" cellpadding="0" cellspacing="0" border="0" align="center" bgcolor="#22223b">
)";
}

// One story: a two-column row with a picture, a headline, text and a button.
std::string story(int n) {
  static const std::vector<const char*> kColours = {"#ffffff", "#f4f4f4", "#333333", "#1a1a1a", "#ffcc00",
                                                    "rgb(240, 240, 240)", "navy", "#0b5394"};
  static const std::vector<const char*> kBackgrounds = {"#000000", "#22223b", "#fafafa", "#ffeeee", "#101010",
                                                        "rgba(0,0,0,0.8)", "white"};
  static const std::vector<const char*> kHeadlines = {
      "Grüße aus München: what&#8217;s new this week", "Ελληνικά νέα &amp; ενημερώσεις",
      "東京のイベント情報 — spring edition", "Save 20% &ndash; only until Sunday &#x1F389;",
      "Café culture, naïve questions &amp; résumé tips", "Привет! Читайте наш дайджест"};
  static const std::vector<const char*> kBodies = {
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit. Sed do eiusmod tempor incididunt ut labore "
      "et dolore magna aliqua.&nbsp;Ut enim ad minim veniam, quis nostrud exercitation.",
      "Unsere neue Kollektion ist da: leichte Jacken, bequeme Schuhe und Taschen für jeden Tag. Jetzt "
      "entdecken und Versandkosten sparen &copy; 2024.",
      "Nous avons sélectionné pour vous les meilleures offres de la semaine — profitez-en dès aujourd&#39;hui "
      "&laquo;&nbsp;sans modération&nbsp;&raquo;.",
      "この度は弊社のニュースレターにご登録いただき、誠にありがとうございます。今週のおすすめ商品をご紹介します。"};
  const std::string id = std::to_string(n);
  const std::string tracking = "utm_source=newsletter&amp;utm_medium=email&amp;utm_campaign=week" +
                               std::to_string(n % 52) + "&amp;mc_eid=7f3a" + id + "&amp;mc_cid=c0ffee";
  std::string s;
  s += "<tr><td class=\"col\" width=\"240\" valign=\"top\" bgcolor=\"" + std::string(pick(kBackgrounds, n)) +
       "\" style=\"padding:12px 8px;background-color:" + pick(kBackgrounds, n + 3) + ";\">\n";
  s += "<a href=\"https://click.mail.example.test/ls/click?upn=" + id + "&amp;" + tracking +
       "\" target=\"_blank\"><img src=\"https://cdn.example.test/img/story-" + id +
       ".jpg\" srcset=\"https://cdn.example.test/img/story-" + id + "@2x.jpg 2x, https://cdn.example.test/img/story-" +
       id + "@3x.jpg 3x\" width=\"220\" height=\"140\" alt=\"Story " + id +
       "\" border=\"0\" style=\"display:block;width:220px;height:auto;border:0;\"></a>\n";
  s += "</td><td class=\"col\" valign=\"top\" style=\"padding:12px;color:" + std::string(pick(kColours, n)) +
       ";background:" + pick(kBackgrounds, n + 1) + ";font-size:15px;line-height:22px;\">\n";
  s += "<h2 style=\"margin:0 0 8px;color:" + std::string(pick(kColours, n + 2)) + ";\">" + pick(kHeadlines, n) +
       "</h2>\n";
  s += "<font face=\"Georgia, serif\" color=\"" + std::string(pick(kColours, n + 5)) + "\" size=\"2\">" +
       pick(kBodies, n) + "</font>\n";
  s += "<p style=\"color:" + std::string(pick(kColours, n + 1)) + ";background-color:" + pick(kBackgrounds, n + 4) +
       "\">" + pick(kBodies, n + 1) + " <b>Nr.&nbsp;" + id + "</b> <span style=\"color:#888\">&middot;</span> <i>" +
       pick(kHeadlines, n + 3) + "</i></p>\n";
  s += "<table role=\"presentation\" cellpadding=\"0\" cellspacing=\"0\"><tr><td bgcolor=\"#e94560\" "
       "style=\"border-radius:4px;background-color:#e94560;\"><a href=\"http://www.example.test/offer/" +
       id + "?" + tracking + "\" style=\"display:inline-block;padding:10px 18px;color:#ffffff;font-weight:bold;\">"
       "Read more &rarr;</a></td></tr></table>\n";
  s += "</td></tr>\n";
  if (n % 4 == 3) {
    s += "<!--[if mso]><tr><td height=\"24\" style=\"font-size:0;line-height:0;\">&nbsp;</td></tr><![endif]-->\n";
    s += "<tr><td colspan=\"2\" style=\"padding:0\"><style>.s" + id + "{color:#fff}</style><hr style=\"border:0;"
         "border-top:1px solid #444;\"></td></tr>\n";
  }
  return s;
}

std::string footer(int n) {
  return "<tr><td colspan=\"2\" align=\"center\" style=\"padding:24px;color:#777777;font-size:11px;\">"
         "You receive this because you subscribed at example.test. <a href=\"https://list.example.test/"
         "unsubscribe?u=" + std::to_string(n) + "&amp;id=ab12cd\" style=\"color:#999\">Unsubscribe</a> | "
         "<a href=\"https://list.example.test/profile?u=" + std::to_string(n) + "\">Preferences</a><br>"
         "Example GmbH &middot; Hauptstraße 1 &middot; 10115 Berlin<br>"
         "<img src=\"https://open.example.test/track/open.gif?u=" + std::to_string(n) +
         "\" width=\"1\" height=\"1\" alt=\"\" style=\"display:none\"></td></tr>\n";
}

std::string newsletter() {
  std::string html = head();
  for (int n = 0; html.size() < kTargetBytes; ++n) {
    html += story(n);
    if (n % 25 == 24) html += footer(n);
  }
  html += footer(0);
  html += "</table></center></body></html>\n";
  return html;
}

// The reference: gumbo alone, parsing as the sanitiser does.
void bare_parse(const std::string& html) {
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  gumbo_destroy_output(&options, output);
}

template <class F>
double time_ms(F&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  const std::string html = newsletter();

  tovra::RenderOptions reading;
  reading.load_remote_images = false;
  reading.force_readable_colors = true;

  // One untimed round of each warms caches and the allocator.
  const tovra::SanitizedHtml first = tovra::sanitize_html_in_process(html, reading);
  bare_parse(html);

  const std::string text = tovra::html_to_text(html);
  std::vector<std::string> addresses = {"Weekly Digest <news@lists.example.test>"};
  for (int n = 0; n < 20; ++n) addresses.push_back("reader" + std::to_string(n) + "@example.test");

  std::vector<double> sanitiser, parser, bounds;
  std::size_t sink = 0;
  for (int i = 0; i < runs; ++i) {
    parser.push_back(time_ms([&] { bare_parse(html); }));
    sanitiser.push_back(time_ms([&] { sink += tovra::sanitize_html_in_process(html, reading).html.size(); }));
    bounds.push_back(time_ms([&] {
      sink += tovra::bound_text_lines(text).size();
      for (const std::string& address : addresses) sink += tovra::bound_shown_address(address).size();
    }));
  }

  const double s = median(sanitiser), p = median(parser);
  std::printf("input: %zu bytes of newsletter HTML; output %zu bytes, %u remote images blocked\n", html.size(),
              first.html.size(), first.blocked_images);
  std::printf("runs: %d each, medians\n", runs);
  std::printf("sanitise (remote images blocked, readable colours): %8.3f ms\n", s);
  std::printf("gumbo bare parse + destroy:                         %8.3f ms\n", p);
  std::printf("ratio sanitiser / parse:                            %8.2fx\n", s / p);
  const double b = median(bounds);
  std::printf("bounds on its %zu bytes of text and 21 addresses:     %8.3f ms (%.1f%% of the sanitiser's time)\n",
              text.size(), b, 100 * b / s);
  return sink == 0 ? 1 : 0;
}
