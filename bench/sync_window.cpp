// Folder synchronisation against a bare IMAP client, on a real Dovecot whose
// Inbox holds 10,000 generated messages.
//
//   B2  the first window of 200 into an empty cache   (target <= 1.5x bare)
//   B3  a window of 10,000 into an empty cache         (target < 0.5 s, <= 2x)
//   B4  a resync of the window with nothing changed    (reported)
//
// The bare client is this program's own IMAP session and parser: it signs in,
// sends the commands a synchronisation sends (SELECT, STATUS, FETCH of the
// window's UIDs, UID FETCH of the header fields) and only parses the replies.
// Each case runs interleaved with its reference; medians are compared. Where
// the synchronisation's time goes is measured step by step afterwards:
// network and IMAP parsing (the bare client), header summaries, the cache
// store, the address book.
//
// Usage: bench-sync [runs]   (default 7)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "engine/cache/cache.hpp"
#include "engine/imap/pool.hpp"
#include "engine/sync/header_summary.hpp"
#include "engine/sync/summary_stream.hpp"
#include "engine/sync/sync_folder.hpp"
#include "engine/sync/uid_set.hpp"
#include "generated_mail.hpp"
#include "peers/dovecot.hpp"
#include "store/account_store.hpp"
#include "store/contacts.hpp"

namespace {

using namespace tovra;
using bench::Clock;
using bench::median;
using bench::die;
using bench::ms_since;

constexpr int kMessages = 10'000;
constexpr const char* kUser = "bench@example.test";
constexpr const char* kPassword = "benchpw";


// A configuration folder with the account saved and an empty cache.
struct Workspace {
  std::filesystem::path dir;
  std::shared_ptr<AppState> state;
  Account account;
};

Workspace new_workspace(const std::filesystem::path& root, int n, unsigned short port) {
  Workspace w;
  w.dir = root / ("config-" + std::to_string(n));
  auto saved = upsert_account(w.dir, bench::imap_account(port, kUser), Secrets{PasswordSecrets{kPassword, ""}});
  if (!saved) die(saved.error());
  w.account = *saved;
  auto state = open_app_state(w.dir, std::make_shared<SessionPool>());
  if (!state) die(state.error());
  w.state = *state;
  return w;
}

struct BareRun {
  double ms = 0;
  std::vector<imap::FetchData> headers;
};

// The bare client: a session of its own, the commands, the parsed replies.
BareRun bare_sync(const Account& account, std::uint32_t window, imap::PooledSession* warm) {
  auto start = Clock::now();
  std::optional<imap::PooledSession> fresh;
  if (!warm) {
    auto connected = imap::connect_imap(account, kPassword);
    if (!connected) die(connected.error());
    fresh.emplace(std::move(*connected));
  }
  imap::Session& s = warm ? warm->session : fresh->session;
  std::uint32_t total = 0;
  if (!warm) {
    auto selected = s.select("INBOX");
    if (!selected) die(selected.error());
  }
  auto status = s.status("INBOX", "(MESSAGES UNSEEN)");
  if (!status) die(status.error());
  total = static_cast<std::uint32_t>(status->messages.value_or(0));
  std::uint32_t first = window >= total ? 1 : total - window + 1;
  auto uids = s.fetch(std::to_string(first) + ":" + std::to_string(total), "(UID)");
  if (!uids) die(uids.error());
  std::vector<std::uint32_t> list;
  for (const auto& d : *uids) list.push_back(*d.uid);
  auto headers = s.uid_fetch(format_uid_set(list), kEnvelopeFetchItems);
  if (!headers) die(headers.error());
  BareRun run{ms_since(start), std::move(*headers)};
  if (fresh) imap::imap_logout(*fresh);
  return run;
}

double timed_sync(Workspace& w, std::uint32_t window) {
  auto start = Clock::now();
  auto rows = sync_folder(*w.state, w.account, "INBOX", window);
  double ms = ms_since(start);
  if (!rows) die(rows.error());
  if (rows->size() != std::min<std::size_t>(window, kMessages)) die("the window came back short");
  return ms;
}

struct Figures {
  double sync_ms, bare_ms;
};

void report(const char* name, const char* what, Figures f, const char* target) {
  std::printf("%s %-44s sync %8.1f ms   bare %8.1f ms   ratio %5.2fx   (%s)\n", name, what, f.sync_ms, f.bare_ms,
              f.sync_ms / f.bare_ms, target);
}

// First sync into an empty cache, with a new connection, against the bare
// client's first run with a new connection.
Figures first_window(const std::filesystem::path& root, unsigned short port, std::uint32_t window, int runs,
                     int& workspace_number) {
  std::vector<double> sync_ms, bare_ms;
  for (int i = 0; i < runs; ++i) {
    Workspace w = new_workspace(root, workspace_number++, port);
    sync_ms.push_back(timed_sync(w, window));
    imap::forget_session(*w.state, w.account.id);
    bare_ms.push_back(bare_sync(w.account, window, nullptr).ms);
  }
  return {median(sync_ms), median(bare_ms)};
}

// A resync with nothing changed: the pooled session and the bare client's
// session both already on the folder.
Figures resync(const std::filesystem::path& root, unsigned short port, std::uint32_t window, int runs,
               int& workspace_number) {
  Workspace w = new_workspace(root, workspace_number++, port);
  timed_sync(w, window);
  auto connected = imap::connect_imap(w.account, kPassword);
  if (!connected) die(connected.error());
  if (!connected->session.select("INBOX")) die("could not select the Inbox");
  std::vector<double> sync_ms, bare_ms;
  for (int i = 0; i < runs; ++i) {
    sync_ms.push_back(timed_sync(w, window));
    bare_ms.push_back(bare_sync(w.account, window, &*connected).ms);
  }
  imap::imap_logout(*connected);
  imap::forget_session(*w.state, w.account.id);
  return {median(sync_ms), median(bare_ms)};
}

// Where a first synchronisation of `window` messages spends its time.
void breakdown(const std::filesystem::path& root, unsigned short port, std::uint32_t window, int& workspace_number) {
  Workspace w = new_workspace(root, workspace_number++, port);
  auto start = Clock::now();
  auto connected = imap::connect_imap(w.account, kPassword);
  if (!connected) die(connected.error());
  double connect_ms = ms_since(start);
  imap::imap_logout(*connected);
  BareRun bare = bare_sync(w.account, window, nullptr);

  start = Clock::now();
  SummaryStream stream("acct", "INBOX");
  for (imap::FetchData& reply : bare.headers) stream.add(std::move(reply));
  std::vector<Envelope> rows = stream.finish();
  for (Envelope& e : rows) e.account_id = w.account.id;
  double summaries_ms = ms_since(start);

  start = Clock::now();
  {
    auto cache = w.state->cache.lock();
    if (!cache) die(cache.error());
    std::vector<std::uint32_t> uids;
    for (const Envelope& e : rows) uids.push_back(e.uid);
    if (!prune_folder_envelopes(**cache, w.account.id, "INBOX", uids, 0)) die("prune failed");
    if (!upsert_envelopes(**cache, rows)) die("store failed");
    if (!save_folder_state(**cache, w.account.id, "INBOX", 1, 1, window, 0)) die("state failed");
    auto tx = sqlite::Transaction::begin(**cache);
    for (const Envelope& e : rows) (void)record_contact_seen(**cache, w.account.id, e.from.name, e.from.address, e.date);
    if (tx) (void)tx->commit();
  }
  double cache_ms = ms_since(start);

  start = Clock::now();
  std::vector<Correspondent> senders;
  for (const Envelope& e : rows) senders.push_back({e.from.name, e.from.address, e.date});
  (void)note_correspondents(w.dir, resolve_contacts_path(w.dir), senders);
  double book_ms = ms_since(start);

  std::printf("   window %-6u network + IMAP parse %7.1f ms (of which connect and sign-in %6.1f ms) | "
              "header summaries %7.1f ms | cache %7.1f ms | address book %7.1f ms\n",
              window, bare.ms, connect_ms, summaries_ms, cache_ms, book_ms);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  peers::Dovecot::Options options;
  options.users = {{kUser, kPassword}};
  peers::Dovecot server(options);
  // The sealing key and any configuration stay inside the server's folder.
  setenv("XDG_DATA_HOME", (server.dir() / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (server.dir() / "xdg-config").c_str(), 1);
  std::printf("generating %d messages...\n", kMessages);
  for (int n = 0; n < kMessages; ++n) server.deliver(kUser, "INBOX", bench::generated_message(n), n % 3 == 0);

  std::filesystem::path root = server.dir() / "bench";
  int workspace_number = 0;
  // Let Dovecot index the folder before anything is measured.
  {
    Workspace w = new_workspace(root, workspace_number++, server.imap_port());
    bare_sync(w.account, kMessages, nullptr);
    timed_sync(w, kMessages);
    imap::forget_session(*w.state, w.account.id);
  }

  std::printf("median of %d runs each, interleaved\n", runs);
  Figures b2 = first_window(root, server.imap_port(), 200, runs, workspace_number);
  report("B2", "first window of 200 into an empty cache", b2, "target <= 1.5x");
  Figures b3 = first_window(root, server.imap_port(), kMessages, runs, workspace_number);
  report("B3", "window of 10,000 into an empty cache", b3, "target < 500 ms and <= 2x");
  Figures b4 = resync(root, server.imap_port(), 200, runs, workspace_number);
  report("B4", "resync of 200, nothing changed", b4, "reported");
  Figures b4_all = resync(root, server.imap_port(), kMessages, runs, workspace_number);
  report("B4", "resync of 10,000, nothing changed", b4_all, "reported");

  std::printf("where a first synchronisation spends its time:\n");
  breakdown(root, server.imap_port(), 200, workspace_number);
  breakdown(root, server.imap_port(), kMessages, workspace_number);
  return 0;
}
