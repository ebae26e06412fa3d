// Opening an HTML letter of 10 KB, 100 KB and 1 MB with its markup parsed in
// the HTML helper process (as both programs do) against the same parse in
// this process: what containment costs a user per message, as milliseconds
// and as a ratio. Also the whole open (MIME, rendering, the contained parse)
// for scale, and the first parse of a program, which starts the helper.
//
// The letters are generated here: paragraphs with inline formatting and
// styles, links, remote images (blocked, as when reading) and a layout table
// per section. Runs alternate between the two ways; medians are compared.
//
// Usage: bench-contained-parse [runs]   (default 21; a third of it at 1 MB)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "message/render/render.hpp"
#include "sanitize/sanitize_html.hpp"

namespace {

using tovra::bench::Clock;
using tovra::bench::median;
using tovra::bench::ms_since;

// Text between the elements, so a megabyte stays within the elements the
// page is given (kMaxShownElements).
const std::string kProse =
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et "
    "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex "
    "ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore.";

std::string section(int n) {
  const std::string id = std::to_string(n);
  return "<table role=\"presentation\" width=\"600\" cellpadding=\"0\" cellspacing=\"0\"><tr><td style=\"padding:12px;"
         "background-color:#f4f4f4;color:#333\"><h2 style=\"margin:0 0 8px\">Section " + id +
         ": news &amp; notes</h2><p>Dear reader, this week we look at <b>item " + id +
         "</b>, at <i>what changed</i> and at <a href=\"https://example.test/read?id=" + id +
         "&amp;utm_source=mail\">the full story</a>. Grüße aus Köln, à bientôt.</p>"
         "<img src=\"https://cdn.example.test/pic-" + id + ".jpg\" width=\"220\" height=\"140\" alt=\"Picture " +
         id + "\" style=\"display:block;border:0\"><ul><li>First point</li><li>Second point, a little longer "
         "than the first</li></ul><p style=\"font-size:13px;color:#777\"><span>Nr. " + id +
         "</span> &middot; <font face=\"Georgia\" color=\"#0b5394\">read more</font></p>"
         "<p>" + kProse + "</p><p>" + kProse + "</p></td></tr></table>\n";
}

std::string letter_html(std::size_t bytes) {
  std::string html = "<html><head><style>p{margin:0 0 8px}</style></head><body>";
  for (int n = 0; html.size() < bytes; ++n) html += section(n);
  return html + "</body></html>";
}

std::string letter(const std::string& html) {
  return "From: News <news@example.test>\r\nTo: Bench <bench@example.test>\r\nSubject: Weekly letter\r\n"
         "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <letter@example.test>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/html; charset=utf-8\r\n\r\n" + html;
}

template <class F>
double time_ms(F&& work) {
  const Clock::time_point start = Clock::now();
  work();
  return ms_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  tovra::RenderOptions reading;
  std::size_t sink = 0;

  const double first = time_ms([&] { sink += tovra::sanitize_html("<p>Hello</p>", reading).html.size(); });
  std::printf("first parse of the program (starts the helper): %.3f ms\n\n", first);
  std::printf("%-8s %12s %12s %10s %8s %14s\n", "letter", "in process", "contained", "cost", "ratio", "whole open");

  for (const std::size_t bytes : {std::size_t{10} << 10, std::size_t{100} << 10, std::size_t{1} << 20}) {
    const std::string html = letter_html(bytes);
    const std::string raw = letter(html);
    const int rounds = bytes >= (std::size_t{1} << 20) ? std::max(1, runs / 3) : runs;
    const tovra::SanitizedHtml in_process = tovra::sanitize_html_in_process(html, reading);
    const tovra::SanitizedHtml contained = tovra::sanitize_html(html, reading);
    if (contained.html != in_process.html || in_process.too_complex) {
      tovra::bench::die("the letter is shown as text, or the helper's result differs from the parse in process");
    }
    std::vector<double> here, helper, opened;
    for (int i = 0; i < rounds; ++i) {
      here.push_back(time_ms([&] { sink += tovra::sanitize_html_in_process(html, reading).html.size(); }));
      helper.push_back(time_ms([&] { sink += tovra::sanitize_html(html, reading).html.size(); }));
      opened.push_back(time_ms([&] { sink += tovra::render_message(raw, reading).html.size(); }));
    }
    const double h = median(here), c = median(helper);
    std::printf("%5zu KB %9.3f ms %9.3f ms %7.3f ms %7.2fx %11.3f ms\n", bytes >> 10, h, c, c - h, c / h,
                median(opened));
  }
  std::printf("\nruns: %d each (a third at 1 MB), medians; remote images blocked\n", runs);
  return sink == 0 ? 1 : 0;
}
