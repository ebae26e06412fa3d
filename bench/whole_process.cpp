// tovramail as a user runs it, whole processes, against small C programs that
// do the same work, in the same run on the same machine:
//
//   start-up     tovramail --help            against /bin/true
//                tovramail --json accounts   against sqlite3 running one query on the same cache
//   cached list  the newest 200 of a 50,000-row folder as JSON
//                                            against floor-list-page (SQLite C API, JSON by hand)
//                                            and sqlite3 -json, and (no target) against
//                                            floor-list-page-unsealed, which first opens
//                                            the sealed accounts.json as tovramail must
//   window 200   the first window of 200 into an empty cache
//                                            against floor-imap-window (the same IMAP commands on
//                                            one plain connection, rows stored in SQLite)
//   window 10k   the same for 10,000 messages, with tovramail's peak memory
//   resync 200   the window of 200 again, nothing changed on the server
//
// Every series runs interleaved with its floor, output to a file; medians of
// wall time from start to exit are compared, peak resident memory comes from
// wait4. The Dovecot Inbox holds 10,000 generated messages. The digest of
// tovramail's 10,000-row JSON (the run's account id left out) is printed so
// two builds can be compared field for field.
//
// Usage: bench-whole-process [runs]   (default 7; the start-up and cached
// series run ten times as often). BENCH_KEEP_ROWS=FILE keeps the 10,000 rows;
// BENCH_KEEP_CACHED=DIR keeps the cached folder and its key.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "child_run.hpp"
#include "common/sha256.hpp"
#include "engine/cache/envelopes.hpp"
#include "engine/cache/schema.hpp"
#include "generated_mail.hpp"
#include "peers/dovecot.hpp"
#include "store/account_store.hpp"
#include "store/config_file.hpp"
#include "store/sealing_key.hpp"

extern char** environ;

namespace {

using namespace tovra;
using bench::die;
namespace fs = std::filesystem;

constexpr int kMessages = 10'000;
constexpr int kCachedRows = 50'000;
constexpr const char* kUser = "bench@example.test";
constexpr const char* kPassword = "benchpw";
constexpr const char* kCachedFolder = "Archive/2024";

using bench::Sample;

Sample run_once(const std::vector<std::string>& command, const fs::path& out_file) {
  return bench::run_child(command, out_file);
}

struct Series {
  std::string label;
  // Builds the command of run i; prepare runs untimed before it.
  std::function<std::vector<std::string>(int)> command;
  std::function<void(int)> prepare = [](int) {};
  std::vector<double> times;
  long peak_kb = 0;

  double median() const {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

void run_interleaved(std::vector<Series>& series, int runs, const fs::path& out_file) {
  for (int i = 0; i < runs; ++i) {
    for (Series& s : series) {
      s.prepare(i);
      Sample sample = run_once(s.command(i), out_file);
      s.times.push_back(sample.ms);
      s.peak_kb = std::max(s.peak_kb, sample.max_rss_kb);
    }
  }
  for (const Series& s : series) {
    std::printf("  %-52s %8.2f ms  %6.1f MB\n", s.label.c_str(), s.median(), s.peak_kb / 1024.0);
  }
}

void ratio(const char* what, double ours, double floor, double target) {
  std::printf("  %-52s %6.2fx  (target <= %.1fx: %s)\n", what, ours / floor, target,
              ours / floor <= target ? "met" : "MISSED");
}

// The digest of the rows with the account's id written as "ACCOUNT": the id
// is made afresh in every run, and two builds are compared on what they read.
std::string rows_digest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  const std::string key = "\"account_id\": \"";
  if (const std::size_t at = text.find(key); at != std::string::npos) {
    const std::size_t start = at + key.size();
    const std::string id = text.substr(start, text.find('"', start) - start);
    for (std::size_t next = text.find(id); !id.empty() && next != std::string::npos;
         next = text.find(id, next + 7)) {
      text.replace(next, id.size(), "ACCOUNT");
    }
  }
  std::string hex;
  char two[3];
  for (unsigned char byte : sha256(text)) {
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

// A configuration folder holding the saved account and nothing else.
Account save_account(const fs::path& config, unsigned short port) {
  auto saved = upsert_account(config, bench::imap_account(port, kUser), Secrets{PasswordSecrets{kPassword, ""}});
  if (!saved) die(saved.error());
  return *saved;
}

void fill_cached_folder(const fs::path& config, const Account& account) {
  auto cache = open_cache(config);
  if (!cache) die(cache.error());
  std::vector<Envelope> batch;
  for (int n = 0; n < kCachedRows; ++n) {
    Envelope e = bench::generated_envelope(n);
    e.account_id = account.id;
    e.folder = kCachedFolder;
    batch.push_back(std::move(e));
    if (batch.size() == 1'000 || n + 1 == kCachedRows) {
      if (auto stored = upsert_envelopes(*cache, batch); !stored) die(stored.error());
      batch.clear();
    }
  }
}

// A fresh configuration folder per run of a first window: the account file
// copied in, no cache, no address book.
fs::path fresh_config(const fs::path& root, const fs::path& accounts_file, const std::string& name) {
  fs::path config = root / name;
  fs::remove_all(config);
  fs::create_directories(config);
  fs::copy_file(accounts_file, config / kAccountsFileName);
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const std::string tovramail = TOVRAMAIL_PATH;
  const std::string sqlite3 = SQLITE3_PATH;
  const std::string floor_list = FLOOR_LIST_PATH;
  const std::string floor_imap = FLOOR_IMAP_PATH;
  const std::string floor_list_unsealed = FLOOR_LIST_UNSEALED_PATH;

  peers::Dovecot::Options options;
  options.users = {{kUser, kPassword}};
  peers::Dovecot server(options);
  const unsigned short port = server.imap_port();
  // The sealing key and any configuration stay inside the server's folder;
  // the programs started below inherit this.
  setenv("XDG_DATA_HOME", (server.dir() / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (server.dir() / "xdg-config").c_str(), 1);
  std::printf("generating %d messages and a cache of %d rows...\n", kMessages, kCachedRows);
  for (int n = 0; n < kMessages; ++n) server.deliver(kUser, "INBOX", bench::generated_message(n), n % 3 == 0);

  const fs::path root = server.dir() / "bench";
  const fs::path out = root / "out.txt";
  const fs::path cached = root / "cached";
  const Account account = save_account(cached, port);
  fill_cached_folder(cached, account);
  const fs::path cache_file = cached / kCacheFileName;
  const fs::path accounts_file = cached / kAccountsFileName;
  auto key_file = sealing_key_path();
  if (!key_file) die(key_file.error());
  // BENCH_KEEP_CACHED=DIR keeps the cached folder (DIR/config) and its
  // sealing key (DIR/data, for XDG_DATA_HOME) for profiling by hand.
  if (const char* keep = std::getenv("BENCH_KEEP_CACHED")) {
    fs::remove_all(keep);
    fs::create_directories(keep);
    fs::copy(cached, fs::path(keep) / "config", fs::copy_options::recursive);
    fs::copy(server.dir() / "data", fs::path(keep) / "data", fs::copy_options::recursive);
  }

  // Let Dovecot index the folder and the page cache settle before timing.
  run_once({floor_imap, std::to_string(port), kUser, kPassword, "INBOX", std::to_string(kMessages),
            (root / "warm.db").string()},
           out);

  const std::string limit = "200";
  const auto list_in = [&](const fs::path& config, const std::string& folder, const std::string& window,
                           bool refresh) {
    std::vector<std::string> command = {tovramail, "--config-dir", config.string(), "--json", "list",
                                        "--account", "Bench", "--folder", folder, "--limit", window};
    if (refresh) command.push_back("--refresh");
    return command;
  };
  const auto floor_window = [&](const fs::path& db, const std::string& window) {
    return std::vector<std::string>{floor_imap, std::to_string(port), kUser, kPassword, "INBOX", window, db.string()};
  };

  std::printf("start-up and cached list: median of %d runs each, interleaved\n", runs * 10);
  std::vector<Series> quick = {
      {"/bin/true", [](int) { return std::vector<std::string>{"/bin/true"}; }},
      {"tovramail --help", [&](int) { return std::vector<std::string>{tovramail, "--help"}; }},
      {"sqlite3 (one query on the cache)",
       [&](int) { return std::vector<std::string>{sqlite3, cache_file.string(), "SELECT count(*) FROM folder_state;"}; }},
      {"tovramail --json accounts",
       [&](int) { return std::vector<std::string>{tovramail, "--config-dir", cached.string(), "--json", "accounts"}; }},
      {"tovramail --json list (200 of 50,000, cached)", [&](int) { return list_in(cached, kCachedFolder, limit, false); }},
      {"floor-list-page (same query, JSON by hand)",
       [&](int) {
         return std::vector<std::string>{floor_list, cache_file.string(), account.id, kCachedFolder, limit};
       }},
      {"sqlite3 -json (same query)",
       [&](int) {
         return std::vector<std::string>{
             sqlite3, "-json", cache_file.string(),
             "SELECT uid, message_id, thread_id, subject, from_name, from_addr, to_json, date, size, flags, preview "
             "FROM envelopes WHERE account_id = '" + account.id + "' AND folder = '" + kCachedFolder +
                 "' ORDER BY date DESC LIMIT 200;"};
       }},
      {"floor-list-page-unsealed (+ opens accounts.json)",
       [&](int) {
         return std::vector<std::string>{floor_list_unsealed, cache_file.string(), account.id, kCachedFolder,
                                         limit, key_file->string(), accounts_file.string()};
       }},
  };
  run_interleaved(quick, runs * 10, out);

  std::printf("synchronisation: median of %d runs each, interleaved\n", runs);
  std::vector<Series> windows = {
      {"tovramail list: first window of 200", [&](int i) { return list_in(root / ("w200-" + std::to_string(i)), "INBOX", "200", false); },
       [&](int i) { fresh_config(root, accounts_file, "w200-" + std::to_string(i)); }},
      {"floor-imap-window 200 (+ store)",
       [&](int i) { return floor_window(root / ("f200-" + std::to_string(i) + ".db"), "200"); }},
      {"tovramail list: first window of 10,000",
       [&](int i) { return list_in(root / ("w10k-" + std::to_string(i)), "INBOX", "10000", false); },
       [&](int i) { fresh_config(root, accounts_file, "w10k-" + std::to_string(i)); }},
      {"floor-imap-window 10,000 (+ store)",
       [&](int i) { return floor_window(root / ("f10k-" + std::to_string(i) + ".db"), "10000"); }},
  };
  run_interleaved(windows, runs, out);

  // The resync: a configuration that already holds the window.
  const fs::path warm = fresh_config(root, accounts_file, "resync");
  run_once(list_in(warm, "INBOX", "200", false), out);
  const fs::path warm_db = root / "resync-floor.db";
  run_once(floor_window(warm_db, "200"), out);
  std::vector<Series> resync = {
      {"tovramail list --refresh: window of 200, nothing changed",
       [&](int) { return list_in(warm, "INBOX", "200", true); }},
      {"floor-imap-window 200 (+ store) again", [&](int) { return floor_window(warm_db, "200"); }},
  };
  run_interleaved(resync, runs, out);

  // The 10,000 window's JSON, for comparing builds.
  fresh_config(root, accounts_file, "digest");
  run_once(list_in(root / "digest", "INBOX", "10000", false), out);

  std::printf("ratios (whole processes, same run)\n");
  ratio("tovramail --json accounts / sqlite3 one query", quick[3].median(), quick[2].median(), 1.3);
  ratio("cached list --json / floor-list-page", quick[4].median(), quick[5].median(), 1.3);
  std::printf("  %-52s %6.2fx\n", "cached list --json / sqlite3 -json", quick[4].median() / quick[6].median());
  std::printf("  %-52s %6.2fx\n", "cached list --json / floor that opens accounts.json",
              quick[4].median() / quick[7].median());
  std::printf("  %-52s %6.2fx\n", "tovramail --help / /bin/true", quick[1].median() / quick[0].median());
  std::printf("  %-52s %8.1f ms  (target < 10 ms: %s)\n", "tovramail --help, absolute", quick[1].median(),
              quick[1].median() < 10 ? "met" : "MISSED");
  ratio("first window of 200 / floor", windows[0].median(), windows[1].median(), 1.5);
  ratio("first window of 10,000 / floor", windows[2].median(), windows[3].median(), 1.3);
  ratio("resync of 200, nothing changed / floor", resync[0].median(), resync[1].median(), 1.5);
  const double w10k = windows[2].median();
  const double peak_mb = windows[2].peak_kb / 1024.0;
  std::printf("  %-52s %8.1f ms  (target < 500 ms on an idle 8-core machine: %s)\n", "window of 10,000, absolute", w10k,
              w10k < 500 ? "met" : "MISSED");
  std::printf("  %-52s %8.1f MB  (target < 50 MB: %s)\n", "window of 10,000, tovramail's peak memory", peak_mb,
              peak_mb < 50 ? "met" : "MISSED");
  std::printf("  %-52s %s\n", "SHA-256 of the 10,000 rows' JSON", rows_digest(out).c_str());
  // BENCH_KEEP_ROWS=FILE keeps the rows for a field-by-field comparison.
  if (const char* keep = std::getenv("BENCH_KEEP_ROWS")) fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
  return 0;
}
