#pragma once
// What the desktop benchmarks share: a Dovecot user with 10,000 messages in
// its Inbox and 300 in Archive, a home folder whose configuration holds that
// account with both folders already in the cache, the desktop program (its
// probe) started on a copy of that home under Xvfb and told to report each
// change of the message list as drawn, and memory as the proportional set
// size over a process and every process below it (WebKit's web and network
// processes included).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_support.hpp"
#include "child_process.hpp"
#include "common/json.hpp"
#include "engine/imap/pool.hpp"
#include "engine/state/app_state.hpp"
#include "engine/sync/sync_folder.hpp"
#include "generated_mail.hpp"
#include "peers/dovecot.hpp"
#include "store/account_store.hpp"
#include "store/config_dir.hpp"
#include "support/temp_dir.hpp"

namespace tovra::bench {

using namespace std::chrono_literals;

inline constexpr int kInboxMessages = 10'000;
inline constexpr int kArchiveMessages = 300;
inline constexpr int kListRows = 200;  // the page's list limit
inline constexpr const char* kDesktopUser = "desk@example.test";
inline constexpr const char* kDesktopPassword = "deskpw";

// Wall-clock milliseconds since the epoch: the clock of the pages' reports.
inline double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The Pss of each process of the tree, in MiB, by the process's name.
inline std::vector<std::pair<std::string, double>> pss_by_process(pid_t root) {
  std::vector<std::pair<std::string, double>> out;
  std::vector<tovra::testing::Descendant> processes = tovra::testing::descendants(root);
  processes.insert(processes.begin(), {root, "", 'R'});
  for (const tovra::testing::Descendant& process : processes) {
    const std::string dir = "/proc/" + std::to_string(process.pid);
    std::string name = process.name;
    if (name.empty()) std::getline(std::ifstream(dir + "/comm"), name);
    std::ifstream rollup(dir + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
      if (line.rfind("Pss:", 0) == 0) {
        out.emplace_back(name, static_cast<double>(std::atol(line.c_str() + 4)) / 1024.0);
        break;
      }
    }
  }
  return out;
}

// "name 12.3, name 45.6" for a report.
inline std::string describe_pss(const std::vector<std::pair<std::string, double>>& processes) {
  std::string out;
  for (const auto& [name, mb] : processes) {
    char figure[32];
    std::snprintf(figure, sizeof figure, " %.1f", mb);
    out += (out.empty() ? "" : ", ") + name + figure;
  }
  return out;
}

// The environment of a program run in `home` on the display.
inline std::map<std::string, std::string> desktop_environment(const std::string& display,
                                                              const std::filesystem::path& home) {
  return {{"DISPLAY", display},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"HOME", home.string()},
          {"GDK_BACKEND", "x11"},
          {"NO_AT_BRIDGE", "1"},
          // WebKit's process sandbox cannot set itself up where the
          // benchmarks run as root in a container; both programs alike.
          {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}};
}

inline std::filesystem::path config_dir_in(const std::filesystem::path& home) {
  return home / "config" / kAppIdentifier;
}

// The Dovecot user and its two folders.
class DesktopMailbox {
 public:
  DesktopMailbox() : server_(options()) {
    std::printf("generating %d + %d messages...\n", kInboxMessages, kArchiveMessages);
    std::fflush(stdout);
    for (int n = 0; n < kInboxMessages; ++n) server_.deliver(kDesktopUser, "INBOX", generated_message(n), n % 3 == 0);
    server_.create_folder(kDesktopUser, "Archive");
    for (int n = 0; n < kArchiveMessages; ++n) {
      server_.deliver(kDesktopUser, "Archive", generated_message(kInboxMessages + n), true);
    }
  }

  unsigned short port() const { return server_.imap_port(); }
  const std::filesystem::path& dir() const { return server_.dir(); }
  // A letter arriving in the Inbox.
  void arrive(const std::string& raw) { server_.deliver(kDesktopUser, "INBOX", raw, false); }

 private:
  static peers::Dovecot::Options options() {
    peers::Dovecot::Options o;
    o.users = {{kDesktopUser, kDesktopPassword}};
    return o;
  }
  peers::Dovecot server_;
};

// A home with the account (window 10,000; no scheduled pass during a run)
// and, when `cached`, both folders synchronised into its cache by this
// process. The sealing key lives in the home, so copies of it open as they
// are. Returns the account id.
inline std::string prepare_home(const std::filesystem::path& home, unsigned short port, bool cached) {
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  const std::filesystem::path config = config_dir_in(home);
  Account account = imap_account(port, kDesktopUser);
  account.sync.window = kInboxMessages;
  auto saved = upsert_account(config, account, Secrets{PasswordSecrets{kDesktopPassword, ""}});
  if (!saved) die(saved.error());
  Settings settings = load_settings(config);
  settings.receive_interval_mins = 24 * 60;
  settings.send_interval_mins = 24 * 60;
  if (Status stored = save_settings(config, settings); !stored) die(stored.error());
  if (cached) {
    auto state = open_app_state(config, std::make_shared<SessionPool>());
    if (!state) die(state.error());
    for (auto [folder, count] : {std::pair{"INBOX", kInboxMessages}, std::pair{"Archive", kArchiveMessages}}) {
      auto rows = sync_folder(**state, *saved, folder, static_cast<std::uint32_t>(count));
      if (!rows) die(std::string(folder) + ": " + rows.error());
    }
    imap::forget_session(**state, saved->id);
  }
  return saved->id;
}

// A fresh copy of a prepared home.
inline void copy_home(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

// The probe (tovra_email with a control line) on a home, reporting paints.
class Probe {
 public:
  Probe(const std::string& display, const std::filesystem::path& home)
      : started_at_(epoch_ms()),
        child_({TOVRA_PROBE_PATH, "--report-paints"}, desktop_environment(display, home), home / "stderr.txt") {
    if (next_answer(60s).value_or("") != "ready") die("the program did not start: see " + (home / "stderr.txt").string());
    ready_at_ = epoch_ms();
  }

  double started_at() const { return started_at_; }
  // When its start-up hook had run (the line "ready" came).
  double ready_at() const { return ready_at_; }
  pid_t pid() const { return child_.pid(); }

  // The time the main window drew `rows` rows, at or after `after`; dies
  // after the limit.
  double painted(int rows, double after, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (const auto& [count, at] : paints_) {
        if (count == rows && at >= after) return at;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_one(left)) die("the main window never drew " + std::to_string(rows) + " rows");
    }
  }

  // A probe command's value; dies on an error. The command goes as one
  // control line: a script's line breaks become spaces.
  json::Value ask(std::string command, std::chrono::seconds limit = 60s) {
    std::replace(command.begin(), command.end(), '\n', ' ');
    child_.write_line(command);
    std::optional<std::string> line = next_answer(limit);
    if (!line || !line->starts_with("ok ")) die(command.substr(0, 80) + " → " + line.value_or("(no answer)"));
    auto value = json::parse_strict(line->substr(3));
    if (!value) die(value.error());
    return std::move(value).value();
  }

 private:
  // Reads one line: a paint report is kept, an answer given back.
  std::optional<std::string> read_one(std::chrono::milliseconds limit) {
    std::optional<std::string> line = child_.read_line(limit);
    if (!line || !line->starts_with("painted main ")) return line;
    auto report = json::parse_strict(line->substr(13));
    if (report && report->is_object()) {
      paints_.emplace_back((*report)["rows"].get<int>(), (*report)["at"].get<double>());
    }
    return line;
  }

  std::optional<std::string> next_answer(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      std::optional<std::string> line = read_one(left);
      if (!line || !line->starts_with("painted ")) return line;
    }
  }

  double started_at_;
  double ready_at_ = 0;
  tovra::testing::ChildProcess child_;
  std::vector<std::pair<int, double>> paints_;
};

// What every desktop benchmark starts with: a folder of its own, an Xvfb
// display, the mailbox and the prepared home.
struct DesktopBench {
  DesktopBench() {
    if (display.name().empty()) die("Xvfb did not start");
  }

  tovra::testing::TempDir root;
  tovra::testing::VirtualDisplay display{root.path() / "xvfb.log"};
  DesktopMailbox mailbox;
  std::filesystem::path prepared = root.path() / "prepared";
  std::string account = prepare_home(prepared, mailbox.port(), true);
};

}  // namespace tovra::bench
