// The strict JSON reader over growing inputs against nlohmann's plain parse
// of the same text, in the same run.
//
// Four shapes at sizes doubling from 64 KB to 16 MB (2 MB when nested): a flat list of
// numbers, one object with many keys, a list of small records (the shape of
// an address book), and lists nested as deep as the text allows (which the
// strict reader refuses at its depth limit). For each size the median time
// per run and per input byte is printed for both readers: a reader that is
// linear shows the same time per byte at every size, so the slope is the
// ratio between the last and the first row.
//
// Usage: bench-json-read [runs]   (default 7)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "common/json.hpp"

namespace {

using tovra::bench::median;

using Clock = std::chrono::steady_clock;

std::string flat_list(std::size_t bytes) {
  std::string text = "[";
  for (std::size_t i = 0; text.size() < bytes; ++i) text += std::to_string(i % 100000) + ",";
  text += "0]";
  return text;
}

std::string wide_object(std::size_t bytes) {
  std::string text = "{";
  for (std::size_t i = 0; text.size() < bytes; ++i) text += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"end\":0}";
  return text;
}

std::string record_list(std::size_t bytes) {
  std::string text = "{\"contacts\":[";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += "{\"id\":\"con_" + std::to_string(i) + "\",\"name\":\"Person " + std::to_string(i) +
            "\",\"email\":\"p" + std::to_string(i) + "@example.test\",\"favorite\":false,\"message_count\":3},";
  }
  text += "{\"id\":\"last\",\"email\":\"l@example.test\"}]}";
  return text;
}

std::string deep_lists(std::size_t bytes) {
  return std::string(bytes / 2, '[') + std::string(bytes / 2, ']');
}

// Median seconds of `runs` calls; `ok` is whether the last call read the text.
double time_runs(int runs, const std::function<bool()>& read, bool& ok) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    ok = read();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  struct Shape {
    const char* name;
    std::string (*make)(std::size_t);
    std::size_t largest;
  };
  // The plain parse builds every nested level, so that shape stops at 2 MB.
  constexpr std::size_t kMiB = 1024 * 1024;
  const Shape shapes[] = {{"flat list", flat_list, 16 * kMiB},
                          {"wide object", wide_object, 16 * kMiB},
                          {"list of records", record_list, 16 * kMiB},
                          {"nested lists", deep_lists, 2 * kMiB}};
  std::printf("%-16s %10s %12s %10s %12s %10s %8s  %s\n", "shape", "bytes", "strict ms", "ns/byte", "plain ms",
              "ns/byte", "ratio", "strict read");
  for (const Shape& shape : shapes) {
    double first_per_byte = 0;
    double last_per_byte = 0;
    for (std::size_t bytes = 64 * 1024; bytes <= shape.largest; bytes *= 2) {
      const std::string text = shape.make(bytes);
      bool strict_ok = false;
      bool plain_ok = false;
      const double strict = time_runs(runs, [&] { return tovra::json::parse_strict(text).ok(); }, strict_ok);
      const double plain = time_runs(
          runs, [&] { return !nlohmann::json::parse(text, nullptr, false).is_discarded(); }, plain_ok);
      const double per_byte = strict * 1e9 / text.size();
      if (first_per_byte == 0) first_per_byte = per_byte;
      last_per_byte = per_byte;
      std::printf("%-16s %10zu %12.3f %10.2f %12.3f %10.2f %8.2f  %s\n", shape.name, text.size(), strict * 1e3,
                  per_byte, plain * 1e3, plain * 1e9 / text.size(), strict / plain,
                  strict_ok ? "read" : "refused");
    }
    std::printf("%-16s time per byte, largest against smallest size: %.2f\n\n", shape.name,
                last_per_byte / first_per_byte);
  }
  return 0;
}
