// The desktop program's message list and reading pane from the cache: a page
// of 200 rows with list_messages and a cached message with open_message,
// each called through the real dispatcher (over the fake shell) and its
// answer turned into the JSON text the shell hands to the page, against the
// floor of a cached list (bare SQLite, JSON by hand) on the same cache in the
// same run. Target: the list at most 2x its floor; opening, which also parses
// and sanitises the message, is shown against the same floor.
//
// The folder holds 5,000 cached rows, as after a few synchronisations. Runs
// alternate; medians are compared.
//
// Usage: bench-desktop-mailbox [runs]   (default 101)

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <future>

#include "application.hpp"
#include "bare_list_page.hpp"
#include "bench_support.hpp"
#include "desktop_setup.hpp"
#include "dispatcher.hpp"
#include "engine/cache/bodies.hpp"
#include "engine/cache/envelopes.hpp"
#include "generated_mail.hpp"
#include "message/envelope_json.hpp"
#include "store/account_store.hpp"
#include "testing/fake_shell.hpp"

namespace {

using namespace tovra;
using namespace tovra::desktop;
using bench::die;
using bench::median;
using bench::ms_since;
using bench::Clock;

constexpr int kRows = 5'000;
constexpr std::uint32_t kPage = 200;
constexpr const char* kFolder = "INBOX";

// The answer as the shell sends it: its JSON text.
std::string answered_text(Dispatcher& dispatcher, const std::string& name, const json::Value& args) {
  Answer answer = bench::call(dispatcher, name, args);
  if (!answer.ok) die(name + ": " + answer.value.get<std::string>());
  return json::compact(answer.value);
}

void fill_cache(AppState& state, const std::string& account_id) {
  auto cache = state.cache.lock();
  if (!cache) die(cache.error());
  std::vector<Envelope> batch;
  for (int n = 0; n < kRows; ++n) {
    Envelope e = bench::generated_envelope(n);
    e.account_id = account_id;
    e.folder = kFolder;
    batch.push_back(std::move(e));
    if (batch.size() == 1000 || n + 1 == kRows) {
      if (auto stored = upsert_envelopes(**cache, batch); !stored) die(stored.error());
      batch.clear();
    }
  }
  if (auto stored = store_body(**cache, account_id, kFolder, 1, bench::generated_message(0)); !stored) {
    die(stored.error());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 101;
  std::string pattern = (std::filesystem::temp_directory_path() / "tovra-bench-mailbox-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) die("could not make a temporary folder");
  const std::filesystem::path root = pattern;
  // The sealing key and the configuration stay inside the temporary folder.
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  const std::filesystem::path config_dir = root / "config" / "tovra";

  testing::FakeShell shell;
  Application app(shell);
  bench::set_up_desktop(app, config_dir);
  Account account;
  account.name = "Bench";
  account.email = "bench@example.test";
  auto saved = upsert_account(config_dir, account, PasswordSecrets{"pw", ""});
  if (!saved) die(saved.error());
  const std::string id = saved->id;
  fill_cache(*app.state.get(), id);
  Dispatcher dispatcher(app);

  sqlite3* bare = nullptr;
  if (sqlite3_open_v2((config_dir / std::string(kCacheFileName)).c_str(), &bare, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    die("the bare connection could not open the cache");
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(bare, bench::kSelectPage, -1, &stmt, nullptr) != SQLITE_OK) die(sqlite3_errmsg(bare));

  const json::Value list_args = {{"accountId", id}, {"folder", kFolder}, {"limit", kPage}};
  // The same page, or the comparison means nothing.
  std::uint32_t rows = 0;
  // The rows come from a folder no server listed, under the account's first version.
  constexpr std::string_view kListedIn = R"(,"uid_validity":0,"account_version":0)";
  const std::string floor_text = bench::bare_list_page(stmt, id.c_str(), kFolder, kPage, rows, kListedIn);
  if (answered_text(dispatcher, "list_messages", list_args) != floor_text) die("the two JSON texts differ");
  const json::Value open_args = bench::listed_args(dispatcher, id, kFolder, 1);
  (void)answered_text(dispatcher, "open_message", open_args);

  std::vector<double> floor, list, open;
  std::size_t sink = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    sink += bench::bare_list_page(stmt, id.c_str(), kFolder, kPage, rows, kListedIn).size();
    floor.push_back(ms_since(start));
    start = Clock::now();
    sink += answered_text(dispatcher, "list_messages", list_args).size();
    list.push_back(ms_since(start));
    start = Clock::now();
    sink += answered_text(dispatcher, "open_message", open_args).size();
    open.push_back(ms_since(start));
  }
  // Where the list's time goes: the account read from accounts.json, the
  // cache layer's page, the JSON value and its text.
  std::vector<double> account_read, page_read, value_made, text_made;
  AppState& state = *app.state.get();
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    sink += find_account(config_dir, id)->id.size();
    account_read.push_back(ms_since(start));
    start = Clock::now();
    Result<std::vector<Envelope>> page = cached_envelopes(**state.cache.lock(), id, kFolder, kPage);
    page_read.push_back(ms_since(start));
    start = Clock::now();
    json::Value value = serialize_envelopes(*page);
    value_made.push_back(ms_since(start));
    start = Clock::now();
    sink += json::compact(value).size();
    text_made.push_back(ms_since(start));
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(bare);
  std::filesystem::remove_all(root);
  if (sink == 0) die("no JSON was made");

  std::printf("cache: %d envelopes in one folder; page of %u rows, %zu bytes of JSON; %d runs each, medians\n", kRows,
              kPage, floor_text.size(), runs);
  std::printf("floor (bare SQLite + hand-made JSON):       %8.3f ms\n", median(floor));
  std::printf("list_messages through the dispatcher:       %8.3f ms  %6.2fx  (target <= 2.00x: %s)\n", median(list),
              median(list) / median(floor), median(list) / median(floor) <= 2.0 ? "met" : "MISSED");
  std::printf("  of which: account %.3f ms, cache page %.3f ms, JSON value %.3f ms, its text %.3f ms\n",
              median(account_read), median(page_read), median(value_made), median(text_made));
  std::printf("open_message of a cached message:           %8.3f ms  %6.2fx the list floor\n", median(open),
              median(open) / median(floor));
  return 0;
}
