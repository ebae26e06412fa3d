// Rendering a message for reading (MIME parse, sanitiser, text alternative)
// whose HTML body is built to make the parser or the page do far more work
// than the body is long, at sizes from 10 KB to 1 MB. The reference is the
// same shape at 10 KB in the same run: the time per byte of body at each
// size against that at 10 KB stays near 1 when rendering is linear in the
// message. Each line also gives the sanitised HTML's size against the body's
// and whether the body was shown as its text (markup grown too far).
//
// Shapes: elements nested deeply (div, a list in each list item, formatting
// elements with an attribute, a span left open behind each block); depth
// hidden behind a CDATA section that the parser does not read as one (after
// foreignObject); 250 distinct formatting elements reopened in each of many
// short paragraphs; one long word, and the same letters split by elements
// that draw nothing (area, a hidden line break, a block shown inline).
//
// Usage: bench-render-depth [runs]   (default 5; medians)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "message/render/render.hpp"
#include "sanitize/sanitize_html.hpp"

namespace {

using tovra::bench::Clock;
using tovra::bench::median;
using tovra::bench::ms_since;

// A shape: a fixed head, then a repeated piece (given its index) until the
// body reaches the size, then as many closing pieces as pieces were opened.
struct Shape {
  const char* name;
  std::string head;
  std::function<std::string(std::size_t)> piece;
  std::string close;  // written once for each piece
};

std::string body_of(const Shape& shape, std::size_t bytes) {
  std::string html = shape.head;
  std::size_t pieces = 0;
  while (html.size() + pieces * shape.close.size() < bytes) html += shape.piece(pieces++);
  for (std::size_t i = 0; i < pieces; ++i) html += shape.close;
  return html;
}

std::string message(const std::string& html) {
  return "From: a@example.test\r\nTo: b@example.test\r\nSubject: shape\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n";
}

std::string letters(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

std::string distinct_formatting() {
  std::string out = "<p>";
  for (int i = 0; i < 250; ++i) out += "<b class=c" + std::to_string(i) + ">";
  return out;
}

double render_ms(const std::string& raw, int runs, std::size_t& html_size) {
  tovra::RenderOptions reading;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    html_size = tovra::render_message(raw, reading).html.size();
    times.push_back(ms_since(start));
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto fixed = [](std::string text) { return [text](std::size_t) { return text; }; };
  const auto level = [](std::string open) {
    return [open](std::size_t i) { return open + "level " + std::to_string(i) + " "; };
  };
  const Shape shapes[] = {
      {"nested div", "", level("<div>"), "</div>"},
      {"a list in each list item", "", level("<ul><li>"), ""},
      {"b elements with an attribute, never closed", "", level("<b title=\"t\">"), ""},
      {"a span left open behind each div", "", fixed("<span><div></span>"), ""},
      {"div nested after a CDATA that is not one", "<svg><foreignObject><div><![CDATA[>", fixed("<div>"), "</div>"},
      {"250 distinct b reopened in each paragraph", distinct_formatting(), fixed("<p>x"), ""},
      {"one long word", "<p>", fixed(letters(52)), ""},
      {"letters split by area", "<p><map>", fixed(letters(52) + "<area>"), ""},
      {"letters split by a hidden br", "<p>", fixed(letters(52) + "<br style=\"display:none\">"), ""},
      {"letters split by a div shown inline", "<p>", fixed("<div style=\"display:inline\">" + letters(52) + "</div>"),
       ""},
  };
  const std::size_t sizes[] = {10000, 30000, 100000, 300000, 1000000};
  std::printf("runs: %d per size, medians; reference: the same shape at 10 KB; output: sanitised HTML / body\n",
              runs);
  for (const Shape& shape : shapes) {
    std::printf("\n%s\n%10s %12s %14s %10s %10s\n", shape.name, "body", "ms", "ns per byte", "ratio", "output");
    double reference = 0;
    for (const std::size_t size : sizes) {
      const std::string html = body_of(shape, size);
      const std::string raw = message(html);
      std::size_t html_size = 0;
      render_ms(raw, 1, html_size);  // warms the allocator
      const double ms = render_ms(raw, runs, html_size);
      const double per_byte = ms * 1e6 / static_cast<double>(html.size());
      if (reference == 0) reference = per_byte;
      const bool as_text = html_size >= tovra::kTooComplexLine.size() &&
                           std::string_view(tovra::render_message(raw, {}).html).starts_with(tovra::kTooComplexLine);
      std::printf("%10zu %12.1f %14.1f %9.2fx %9.2fx%s\n", html.size(), ms, per_byte, per_byte / reference,
                  static_cast<double>(html_size) / static_cast<double>(html.size()), as_text ? " as text" : "");
    }
  }
  return 0;
}
