// B1: the newest 200 envelopes of a 50,000-row folder, read through the cache
// layer and turned into JSON as the program does, against the same statement
// run through the bare SQLite C API on the same file (prepared once, every
// column read, the JSON text written by hand). Target: at most 1.5x.
//
// The cache is made in a temporary folder with the real schema and filled
// through the cache layer's own upsert in batches. Runs alternate; medians
// are compared.
//
// Usage: bench-cache-window [runs]   (default 101)

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bare_list_page.hpp"
#include "bench_support.hpp"
#include "common/json.hpp"
#include "engine/cache/cache.hpp"
#include "message/envelope_json.hpp"
#include "engine/cache/stored_contacts.hpp"
#include "generated_mail.hpp"
#include "message/contact_json.hpp"

namespace {

using namespace tovra;
using bench::median;
using bench::die;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 50'000;
constexpr int kBatch = 1'000;
constexpr std::uint32_t kWindow = 200;
constexpr const char* kAccount = "acc-bench";
constexpr const char* kFolder = "INBOX";

using bench::kSelectPage;

template <class F>
double time_ms(F&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Envelope generated_envelope(int n) {
  Envelope e = bench::generated_envelope(n);
  e.account_id = kAccount;
  e.folder = kFolder;
  return e;
}

void fill_cache(CacheConnection& conn) {
  std::vector<Envelope> batch;
  for (int n = 0; n < kRows; ++n) {
    batch.push_back(generated_envelope(n));
    if (batch.size() == kBatch || n + 1 == kRows) {
      if (auto stored = upsert_envelopes(conn, batch); !stored) die(stored.error());
      batch.clear();
    }
  }
}

// The program's way: the cache layer's query, then the Envelope JSON text.
std::string through_cache_layer(CacheConnection& conn) {
  auto page = cached_envelopes(conn, kAccount, kFolder, kWindow);
  if (!page) die(page.error());
  if (page->size() != kWindow) die("the cache layer returned " + std::to_string(page->size()) + " rows");
  return envelopes_json_text(*page);
}

std::string bare_window(sqlite3_stmt* stmt) {
  std::uint32_t rows = 0;
  std::string out = bench::bare_list_page(stmt, kAccount, kFolder, kWindow, rows);
  if (rows != kWindow) die("the bare query returned " + std::to_string(rows) + " rows");
  return out;
}

struct Medians {
  double fill_ms, layer_ms, bare_ms;
  double query_ms, direct_ms;          // the cache layer's two steps
  double value_ms, text_ms;            // the JSON value and its text, for comparison
  double to_lists_ms;                  // part of query_ms: reading the stored `to` lists
  std::size_t json_bytes;
};

Medians measure(const std::filesystem::path& dir, int runs) {
  auto opened = open_cache(dir);
  if (!opened) die(opened.error());
  CacheConnection& conn = opened.value();
  const double fill_ms = time_ms([&] { fill_cache(conn); });

  sqlite3* bare = nullptr;
  if (sqlite3_open_v2((dir / kCacheFileName).c_str(), &bare, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    die("the bare connection could not open the cache");
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(bare, kSelectPage, -1, &stmt, nullptr) != SQLITE_OK) die(sqlite3_errmsg(bare));

  // Both answers must be the same JSON, or the comparison means nothing; and
  // the direct text must be what the JSON value gives.
  const std::string program_json = through_cache_layer(conn);
  if (program_json != bare_window(stmt)) die("the two JSON texts differ");
  if (auto page = cached_envelopes(conn, kAccount, kFolder, kWindow);
      !page || program_json != json::compact(serialize_envelopes(*page))) {
    die("the direct JSON text differs from the JSON value's");
  }

  std::vector<double> layer, reference;
  std::size_t sink = 0;
  for (int i = 0; i < runs; ++i) {
    reference.push_back(time_ms([&] { sink += bare_window(stmt).size(); }));
    layer.push_back(time_ms([&] { sink += through_cache_layer(conn).size(); }));
  }

  // Where the cache layer's time goes: rows into Envelopes (of which reading
  // each row's stored `to` list), Envelopes into JSON text; and, for
  // comparison, the JSON value and its compact text the text was once made
  // through.
  const auto window = cached_envelopes(conn, kAccount, kFolder, kWindow);
  if (!window) die(window.error());
  std::vector<std::string> to_lists;
  for (const Envelope& e : *window) {
    to_lists.push_back(json::compact(serialize_message_contacts(e.to)));
  }
  std::vector<double> query, direct, value, text, to_read;
  for (int i = 0; i < runs; ++i) {
    Result<std::vector<Envelope>> page = fail("");
    query.push_back(time_ms([&] { page = cached_envelopes(conn, kAccount, kFolder, kWindow); }));
    direct.push_back(time_ms([&] { sink += envelopes_json_text(*page).size(); }));
    json::Value list;
    value.push_back(time_ms([&] { list = serialize_envelopes(*page); }));
    text.push_back(time_ms([&] { sink += json::compact(list).size(); }));
    to_read.push_back(time_ms([&] {
      for (const std::string& to : to_lists) sink += read_stored_contacts(to)->size();
    }));
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(bare);
  if (sink == 0) die("no JSON was made");
  return {fill_ms, median(layer), median(reference), median(query), median(direct), median(value), median(text),
          median(to_read), program_json.size()};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 101;

  std::string pattern = (std::filesystem::temp_directory_path() / "tovra-bench-cache-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) die("could not make a temporary folder");
  const std::filesystem::path dir = pattern;
  const Medians m = measure(dir, runs);
  std::filesystem::remove_all(dir);

  std::printf("cache: %d envelopes in one folder, filled in %.0f ms (batches of %d)\n", kRows, m.fill_ms, kBatch);
  std::printf("window: newest %u, %zu bytes of JSON; %d runs each, medians\n", kWindow, m.json_bytes, runs);
  std::printf("cache layer + Envelope JSON:   %8.3f ms\n", m.layer_ms);
  std::printf("bare SQLite + hand-made JSON:  %8.3f ms\n", m.bare_ms);
  std::printf("ratio:                         %8.2fx  (target <= 1.50x)\n", m.layer_ms / m.bare_ms);
  std::printf("cache layer step by step: query and rows %.3f ms (of which `to` lists %.3f ms), JSON text %.3f ms\n",
              m.query_ms, m.to_lists_ms, m.direct_ms);
  std::printf("the same text through a JSON value: value %.3f ms, compact text %.3f ms\n", m.value_ms, m.text_ms);
  return 0;
}
