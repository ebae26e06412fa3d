// The desktop program's bridge where a user waits on it, on an account with
// 10,000 cached messages on a local Dovecot, under Xvfb (see
// desktop_profile.hpp):
//
//   list_messages of 200 rows through the bridge (timed in the page, from the
//   call to the parsed rows) against the same command through the same
//   dispatcher in this process on the same cache, its answer made into the
//   text the shell sends; interleaved.                  (target <= 2x)
//   that reply handed to a bare page as a value built from its JSON and as
//   its text (bench-bridge-reply): what the handing over costs by itself.
//   a folder switch: a click on the folder until its 200 rows are drawn,
//   Inbox and Archive in turn.                          (target < 100 ms)
//   the main thread's commands (get_settings, list_accounts, list_outbox,
//   find_contacts) one after another while a receive pass brings 9,800 new
//   messages of a 10,000-message window into an empty cache, three passes,
//   against the same commands idle.                     (target < 10 ms)
//
// Usage: bench-desktop-bridge [runs]   (default 21)

#include <algorithm>
#include <fstream>
#include <future>
#include <map>

#include "application.hpp"
#include "desktop_profile.hpp"
#include "dispatcher.hpp"
#include "engine/cache/schema.hpp"
#include "setup.hpp"
#include "testing/fake_shell.hpp"

namespace {

using namespace tovra;
using namespace tovra::bench;
using namespace tovra::desktop;

// The program's own dispatcher on a configuration folder, over a shell
// without a display.
class InProcess {
 public:
  explicit InProcess(const std::filesystem::path& home) : app_(shell_) {
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    SetupOptions setup;
    const std::filesystem::path config = config_dir_in(home);
    setup.resolve_config_dir = [config]() -> Result<std::filesystem::path> { return config; };
    setup.start_background = false;
    if (Status ready = setup_app(app_, setup); !ready) die(ready.error());
    dispatcher_.emplace(app_);
  }

  // The answer as the shell sends it: its JSON text.
  std::string answer_text(const std::string& name, const json::Value& args) {
    std::promise<Answer> answered;
    handle_call(*dispatcher_, Call{name, args, [&answered](Answer a) { answered.set_value(std::move(a)); }});
    Answer answer = answered.get_future().get();
    if (!answer.ok) die(name + ": " + json::compact(answer.value));
    return json::compact(json::Value{{"ok", true}, {"value", std::move(answer.value)}});
  }

 private:
  desktop::testing::FakeShell shell_;
  Application app_;
  std::optional<Dispatcher> dispatcher_;
};

std::string list_call(const std::string& account) {
  return "window.__TOVRA__.core.invoke('list_messages', {accountId: '" + account +
         "', folder: 'INBOX', limit: " + std::to_string(kListRows) + "})";
}

// The page's clock moves in whole milliseconds, so each figure is the mean of
// a batch of calls made one after another.
constexpr int kBatch = 10;

// The page's times for one batch, in ms per call: list_messages from the call
// to the rows; a call the dispatcher refuses at once (the bridge's own round
// trip); JSON.parse of a text as long as the list's reply.
std::string timed_batch(const std::string& account) {
  const std::string n = std::to_string(kBatch);
  return "let rows = null; let t = performance.now();"
         " for (let i = 0; i < " + n + "; i++) rows = await " + list_call(account) + ";"
         " const list = (performance.now() - t) / " + n + ";"
         " t = performance.now();"
         " for (let i = 0; i < " + n + "; i++) await window.__TOVRA__.core.invoke('no_such_command', {}).catch(() => {});"
         " const empty = (performance.now() - t) / " + n + ";"
         " const text = JSON.stringify({ok: true, value: rows}); t = performance.now();"
         " for (let i = 0; i < " + n + "; i++) JSON.parse(text);"
         " const parse = (performance.now() - t) / " + n + ";"
         " return [list, rows.length, empty, parse]";
}

// The list's answer text, as the shell sends it.
std::string list_answer(InProcess& local, const std::string& account) {
  return local.answer_text("list_messages", {{"accountId", account}, {"folder", "INBOX"}, {"limit", kListRows}});
}

// Returns the answer's text, for the reply benchmark.
std::string list_through_bridge(Probe& probe, InProcess& local, const std::string& account, int runs) {
  const std::string timed = timed_batch(account);
  std::vector<double> bridge, in_process, empty, parse;
  std::string text;
  for (int i = 0; i < runs + 1; ++i) {
    json::Value seen = probe.ask("js main " + timed);
    if (seen[1] != kListRows) die("the page got " + json::compact(seen[1]) + " rows");
    const auto start = Clock::now();
    for (int n = 0; n < kBatch; ++n) text = list_answer(local, account);
    const double local_ms = ms_since(start) / kBatch;
    if (i == 0) continue;  // warms both
    bridge.push_back(seen[0].get<double>());
    empty.push_back(seen[2].get<double>());
    parse.push_back(seen[3].get<double>());
    in_process.push_back(local_ms);
  }
  const double ratio = median(bridge) / median(in_process);
  std::printf("list_messages, %d rows (%zu bytes of JSON), %d batches of %d calls each, medians per call:\n", kListRows,
              text.size(), runs, kBatch);
  std::printf("  in process %.2f ms, through the bridge %.2f ms, ratio %.2f (target <= 2.00: %s)\n",
              median(in_process), median(bridge), ratio, ratio <= 2.0 ? "met" : "MISSED");
  std::printf("  of which in the page: a call's round trip %.2f ms, JSON.parse of the reply %.2f ms\n", median(empty),
              median(parse));
  return text;
}

// The same reply handed to a bare page both ways (bench-bridge-reply).
void reply_ways(const std::string& display, const std::filesystem::path& dir, const std::string& text, int runs) {
  const std::filesystem::path file = dir / "reply.json";
  std::ofstream(file, std::ios::binary) << text;
  tovra::testing::ChildProcess reply({BRIDGE_REPLY_PATH, file.string(), std::to_string(runs)},
                                     desktop_environment(display, dir), dir / "reply-stderr.txt");
  for (;;) {
    std::optional<std::string> line = reply.read_line(300s);
    if (!line) die("bench-bridge-reply gave no figures: see " + (dir / "reply-stderr.txt").string());
    if (line->empty()) break;
    std::printf("%s\n", line->c_str());
  }
}

void folder_switches(Probe& probe, int runs) {
  std::vector<double> switches;
  for (int i = 0; i < runs + 1; ++i) {
    const char* folder = i % 2 == 0 ? "Archive" : "Inbox";
    const double clicked = probe
        .ask(std::string("js main const button = [...document.querySelectorAll('#folder-list button.folder')]"
                         ".find(b => b.querySelector('.fname').textContent === '") + folder +
             "'); const at = performance.timeOrigin + performance.now(); button.click(); return at")
        .get<double>();
    const double drawn = probe.painted(kListRows, clicked);
    if (i > 0) switches.push_back(drawn - clicked);
  }
  const double ms = median(switches);
  std::printf("folder switch until its %d rows are drawn, %d switches: median %.1f ms, slowest %.1f ms "
              "(target < 100 ms: %s)\n",
              kListRows, runs, ms, *std::max_element(switches.begin(), switches.end()), ms < 100 ? "met" : "MISSED");
}

// Each main-thread command's times in the page while `busy` (a statement
// that starts the work) runs, or `rounds` times when there is none; the
// work's own time and answer.
const char* kMainThreadCommands = R"js(
  const commands = [['get_settings', {}], ['list_accounts', {}], ['list_outbox', {}],
                    ['find_contacts', {needle: 'ann'}]];
  const times = Object.fromEntries(commands.map(([name]) => [name, []]));
  let done = !busy, answer = null, failure = null, workMs = 0;
  const started = performance.now();
  const work = busy ? busy() : null;
  if (work) {
    work.then((a) => { answer = a; }, (e) => { failure = String(e); })
        .finally(() => { done = true; workMs = performance.now() - started; });
  }
  for (let round = 0; busy ? !done : round < rounds; round++) {
    for (const [name, args] of commands) {
      const t = performance.now();
      await window.__TOVRA__.core.invoke(name, args);
      times[name].push(performance.now() - t);
    }
  }
  if (work) await work.catch(() => {});
  return {times, ms: workMs, answer, failure};
)js";

// Each round starts the program on a copy of the home with an empty cache:
// the start shows a first window of 200, the pass then brings the rest of
// the 10,000. The times of all rounds are pooled.
void commands_during_sync(const std::string& display, const std::filesystem::path& prepared,
                          const std::filesystem::path& home, int rounds) {
  std::map<std::string, std::vector<double>> idle, busy;
  std::vector<double> pass_ms;
  std::string answer;
  auto pool = [](std::map<std::string, std::vector<double>>& into, const json::Value& times) {
    for (const auto& [name, list] : times.items()) {
      for (const json::Value& ms : list) into[name].push_back(ms.get<double>());
    }
  };
  for (int round = 0; round < rounds; ++round) {
    copy_home(prepared, home);
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(config_dir_in(home) / (std::string(kCacheFileName) + suffix));
    }
    Probe probe(display, home);
    probe.painted(kListRows, 0);
    pool(idle, probe.ask(std::string("js main const busy = null, rounds = 10;") + kMainThreadCommands, 120s)["times"]);
    const json::Value during = probe.ask(
        std::string("js main const rounds = 0, busy = () => window.__TOVRA__.core.invoke('receive_all', {});") +
            kMainThreadCommands,
        300s);
    if (!during["failure"].is_null()) die("receive_all: " + json::compact(during["failure"]));
    pool(busy, during["times"]);
    pass_ms.push_back(during["ms"].get<double>());
    answer = json::compact(during["answer"]);
  }
  std::printf("main-thread commands through the bridge, idle and while a receive pass brings a window of %d into "
              "an empty cache, %d passes (median %.0f ms; the last one's answer %s):\n",
              kInboxMessages, rounds, median(pass_ms), answer.c_str());
  for (const auto& [name, times] : busy) {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double during = median(times), slowest = sorted.back();
    std::printf("  %-14s idle %5.1f ms | during the passes: median %5.1f ms, 9 in 10 within %5.1f ms, slowest %5.1f ms,"
                " %zu calls%s\n",
                name.c_str(), median(idle[name]), during, sorted[sorted.size() * 9 / 10], slowest, sorted.size(),
                name == "get_settings" ? (during < 10 ? "  (target < 10 ms: met)" : "  (target < 10 ms: MISSED)") : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  DesktopBench bench;
  {
    const std::filesystem::path home = bench.root.path() / "cached";
    copy_home(bench.prepared, home);
    Probe probe(bench.display.name(), home);
    probe.painted(kListRows, 0);
    InProcess local(home);
    const std::string text = list_through_bridge(probe, local, bench.account, runs);
    folder_switches(probe, runs);
    reply_ways(bench.display.name(), bench.root.path(), text, runs);
  }
  commands_during_sync(bench.display.name(), bench.prepared, bench.root.path() / "empty", 3);
  return 0;
}
