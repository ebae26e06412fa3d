// Rendering a message for reading (MIME parse, sanitiser, text alternative)
// whose HTML body nests elements 1,000 to 100,000 levels deep. The reference
// is the same run's smallest message: the time per level at each depth
// against the time per level at 1,000 stays near 1 when rendering is linear
// in the message (it grew with the depth, about 70 times at 100,000, before
// the sanitiser kept the nesting shallow).
//
// Three shapes: nested div elements closed at the end, list items each in a
// list of its own left open, and formatting elements with attributes.
//
// Usage: bench-render-depth [runs]   (default 5; medians)

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "message/render/render.hpp"

namespace {

using tovra::bench::Clock;
using tovra::bench::median;
using tovra::bench::ms_since;

struct Shape {
  const char* name;
  const char* open;
  const char* close;
};

std::string message(const Shape& shape, int depth) {
  std::string html;
  for (int i = 0; i < depth; ++i) html += shape.open + ("level " + std::to_string(i) + " ");
  for (int i = 0; i < depth; ++i) html += shape.close;
  return "From: a@example.test\r\nTo: b@example.test\r\nSubject: deep\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n";
}

double render_ms(const std::string& raw, int runs, std::size_t& sink) {
  tovra::RenderOptions reading;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    sink += tovra::render_message(raw, reading).html.size();
    times.push_back(ms_since(start));
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const Shape shapes[] = {
      {"<div>", "<div>", "</div>"},
      {"<ul><li>", "<ul><li>", ""},
      {"<b title>", "<b title=\"t\">", "</b>"},
  };
  const int depths[] = {1000, 2000, 5000, 10000, 20000, 40000, 70000, 100000};
  std::size_t sink = 0;
  std::printf("runs: %d per depth, medians; reference: the same shape at 1,000 levels\n", runs);
  for (const Shape& shape : shapes) {
    std::printf("\n%s nested\n%10s %12s %12s %14s %10s\n", shape.name, "depth", "bytes", "ms", "us per level",
                "ratio");
    double reference = 0;
    for (const int depth : depths) {
      const std::string raw = message(shape, depth);
      render_ms(raw, 1, sink);  // warms the allocator
      const double ms = render_ms(raw, runs, sink);
      const double per_level = ms * 1000.0 / depth;
      if (reference == 0) reference = per_level;
      std::printf("%10d %12zu %12.1f %14.2f %9.2fx\n", depth, raw.size(), ms, per_level, per_level / reference);
    }
  }
  return sink == 0 ? 1 : 0;
}
