/*
 * Keeps unfinished composers in one JSON file shared by the running copies of the program, so a
 * later run can offer what an ended one left. keep_in takes over the entries of ended runs,
 * offer_left gives them windows, and keep and forget rewrite the file as composers change. Each
 * write joins other runs' entries, read afresh, with this run's own from memory. The mutex is
 * taken first and the file lock second, and the file lock is held from the read to the write so
 * that copies don't overwrite each other's entries.
 */
#include "kept_composers.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/process_usage.hpp"
#include "common/text.hpp"
#include "store/regular_file.hpp"
#include "store/replace_file.hpp"
#include "store/store_io.hpp"

namespace tovra::desktop {
namespace {

using Entry = KeptComposers::Entry;

// Gives nothing for a record with a missing or wrongly typed field, so read_entries skips that one
// and keeps the rest.
std::optional<Entry> entry_of(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  auto pid = value.find("pid");
  auto started = value.find("started");
  auto window = value.find("window");
  auto composer = value.find("composer");
  if (pid == value.end() || !pid->is_number_integer() || started == value.end() || !started->is_number_unsigned() ||
      window == value.end() || !window->is_string() || composer == value.end() || !composer->is_object()) {
    return std::nullopt;
  }
  return Entry{{static_cast<pid_t>(pid->get<std::int64_t>()), started->get<std::uint64_t>()}, window->get<std::string>(),
               *composer};
}

json::Value value_of(const ProgramRun& run, const std::string& window, const json::Value& composer) {
  return {{"pid", run.pid}, {"started", run.started}, {"window", window}, {"composer", composer}};
}

// Every entry of the file, for a caller holding its lock. A file that cannot
// be read is moved aside first, so that writing the new one destroys nothing.
std::vector<Entry> read_entries(const std::filesystem::path& config_dir, const std::filesystem::path& file) {
  Result<std::optional<std::string>> text = read_regular_file(file);
  std::optional<std::string> reason;
  // Stays a failure when the read succeeds but gives no text. No reason is set then, so nothing is
  // moved aside and the list is simply empty.
  Result<json::Value> document = fail("none");
  if (!text) {
    reason = text.error();
  } else if (*text) {
    document = json::parse_strict(**text);
    if (!document) reason = document.error();
    else if (!document->is_object() || !document->contains("composers") || !(*document)["composers"].is_array())
      reason = "it holds no list of composers";
  }
  if (reason) {
    if (auto aside = keep_damaged_aside(config_dir, file, *reason); !aside) std::fprintf(stderr, "%s\n", aside.error().c_str());
    return {};
  }
  std::vector<Entry> entries;
  if (!document) return entries;
  for (const json::Value& value : (*document)["composers"]) {
    if (auto entry = entry_of(value)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::string title_of(const json::Value& composer) {
  auto title = composer.find("title");
  return title != composer.end() && title->is_string() && !is_blank(title->get<std::string>())
             ? title->get<std::string>()
             : std::string("New Message");
}

}  // namespace

ProgramRun ProgramRun::of_this_process() {
  const pid_t pid = getpid();
  // The start time goes with the pid because the system reuses pids; the pair tells a later
  // process with the same number apart. If it can't be read, 0 is used here, while of_process
  // gives nothing.
  return {pid, start_ticks(pid).value_or(0)};
}

std::optional<ProgramRun> ProgramRun::of_process(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::optional<std::uint64_t> started = start_ticks(pid);
  if (!started) return std::nullopt;
  return ProgramRun{pid, *started};
}

void KeptComposers::keep_in(const std::filesystem::path& config_dir) {
  std::lock_guard hold(mutex_);
  config_dir_ = config_dir;
  const std::filesystem::path file = config_dir / kKeptComposersFile;
  Result<FileLock> lock = FileLock::acquire(lock_path_for(file));
  if (!lock) {
    std::fprintf(stderr, "%s\n", lock.error().c_str());
    return;
  }
  std::vector<Entry> others;
  for (Entry& entry : read_entries(config_dir, file)) {
    if (entry.run == run_) continue;
    // Entries of a run still going belong to that copy and are written back unchanged; those of an
    // ended run become this run's to offer.
    if (entry.run.still_running()) others.push_back(std::move(entry));
    else left_.push_back(std::move(entry));
  }
  // Writing at once, under the same lock, puts the left entries under this run's pid. If run 100
  // ended and run 200 takes its composers, a run 300 starting next finds them under 200, still
  // running, and leaves them alone.
  if (left_.empty() && by_window_.empty()) return;
  if (Status written = write_locked(file, others); !written) std::fprintf(stderr, "%s\n", written.error().c_str());
}

// The caller holds mutex_. Before keep_in has set the folder this succeeds without writing;
// keep_in then writes whatever was kept meanwhile.
Status KeptComposers::save() {
  if (config_dir_.empty()) return {};
  const std::filesystem::path file = config_dir_ / kKeptComposersFile;
  Result<FileLock> lock = FileLock::acquire(lock_path_for(file));
  if (!lock) return std::move(lock).take_error();
  std::vector<Entry> others = read_entries(config_dir_, file);
  // This run's entries come from memory instead, which is how a forgotten composer leaves the
  // file.
  std::erase_if(others, [this](const Entry& entry) { return entry.run == run_; });
  return write_locked(file, others);
}

Status KeptComposers::write_locked(const std::filesystem::path& file, const std::vector<Entry>& others) const {
  json::Value kept = json::Value::array();
  for (const Entry& entry : others) kept.push_back(value_of(entry.run, entry.window, entry.composer));
  for (const auto& [window, composer] : by_window_) kept.push_back(value_of(run_, window, composer));
  // Written under this run rather than the ended one, so they stay claimed until offer_left gives
  // them windows.
  for (const Entry& entry : left_) kept.push_back(value_of(run_, entry.window, entry.composer));
  const json::Value document{{"version", 1}, {"composers", std::move(kept)}};
  return replace_file_while_locked(file, json::compact(document));
}

Status KeptComposers::keep(const std::string& window, json::Value composer) {
  if (!composer.is_object()) return fail("that composer is not a record");
  // Measured in the compact form, the one the file is written in; a composer of exactly the limit
  // is accepted.
  if (json::compact(composer).size() > kKeptComposerBytes) return fail("that composer is too large to keep");
  std::lock_guard hold(mutex_);
  // Set before the save, so after a failed write the composer stays in memory and goes out with
  // the next save that succeeds.
  by_window_[window] = std::move(composer);
  return save();
}

Status KeptComposers::forget(const std::string& window) {
  std::lock_guard hold(mutex_);
  if (by_window_.erase(window) == 0) return {};
  return save();
}

json::Value KeptComposers::kept(const std::string& window) const {
  std::lock_guard hold(mutex_);
  auto found = by_window_.find(window);
  // Null means nothing is kept for the window; it can't be mistaken for a composer, since only
  // objects are stored.
  return found == by_window_.end() ? json::Value() : found->second;
}

std::vector<OfferedComposer> KeptComposers::offer_left(const std::string& main_window, MainPage main,
                                                       const std::function<bool(std::string_view)>& taken) {
  std::lock_guard hold(mutex_);
  std::vector<OfferedComposer> windows;
  if (left_.empty()) return windows;
  // The main window takes one composer if it has none of its own, preferably the one last kept
  // under its label, otherwise the first. That one isn't in the returned list; it is read through
  // kept.
  if (main == MainPage::takes_one && !by_window_.contains(main_window)) {
    auto was_main = std::find_if(left_.begin(), left_.end(),
                                 [&main_window](const Entry& entry) { return entry.window == main_window; });
    auto first = was_main != left_.end() ? was_main : left_.begin();
    by_window_[main_window] = std::move(first->composer);
    left_.erase(first);
  }
  int next = 1;
  for (Entry& entry : left_) {
    std::string window;
    do {
      // The number keeps rising across entries: two composers become "compose-kept-1" and
      // "compose-kept-2", or 2 and 3 if the first name is taken.
      window = "compose-kept-" + std::to_string(next++);
    } while (by_window_.contains(window) || taken(window));
    // The title must be read before the next line moves the composer away.
    windows.push_back({window, title_of(entry.composer)});
    by_window_[window] = std::move(entry.composer);
  }
  // Cleared before the save, or write_locked would write these entries a second time, with their
  // composers already moved out.
  left_.clear();
  if (Status saved = save(); !saved) std::fprintf(stderr, "%s\n", saved.error().c_str());
  return windows;
}

}  // namespace tovra::desktop
