#pragma once
// What each window's composer holds (its fields as typed, the account chosen,
// the attachments' paths, the reply or forward it answers, whether it is
// minimised), kept by the program for as long as the composer is open: the
// page may be ended and loaded again any number of times, and takes it back
// from here each time. The page is a view; what the user types outlives it.
//
// Kept in the configuration folder too (kKeptComposersFile, replaced whole
// under its lock), so that a program that ended unexpectedly offers its
// composers again at the next start: the main window's page takes one (none
// when it opens a mailto: link's) and the others open in composer windows of
// their own. A composer sent, saved as a
// draft or discarded is forgotten, here and in the file.
//
// Programs may share the folder: each entry names the run of the program
// that keeps it (its process and the time that process started), and only
// the composers of runs that have ended are offered.
//
// Callable from any thread.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace tovra::desktop {

inline constexpr const char* kKeptComposersFile = "kept-composers.json";
// A composer's text with the quote of a long letter fits; a runaway does not.
inline constexpr std::size_t kKeptComposerBytes = std::size_t{32} << 20;

// One run of a program: its process and when that process started (in clock
// ticks after boot), so that a process id used again is not taken for it.
struct ProgramRun {
  pid_t pid = 0;
  std::uint64_t started = 0;

  static ProgramRun of_this_process();
  // The run of process pid as it is now, none when no such process runs.
  static std::optional<ProgramRun> of_process(pid_t pid);
  bool still_running() const { return of_process(pid) == *this; }
  bool operator==(const ProgramRun&) const = default;
};

// Whether the main window's page takes one of the composers offered again,
// or opens a composer of its own (a mailto: link's).
enum class MainPage { takes_one, opens_its_own };

// A composer offered again, and the window it is to open in.
struct OfferedComposer {
  std::string window;
  std::string title;
};

class KeptComposers {
 public:
  // One composer of the file.
  struct Entry {
    ProgramRun run;
    std::string window;
    json::Value composer;
  };

  KeptComposers() : run_(ProgramRun::of_this_process()) {}

  // Reads what the folder keeps and takes over the composers of runs that
  // have ended, to offer them (offer_left); every later change is written
  // there. A file that cannot be read is moved aside before one is written.
  void keep_in(const std::filesystem::path& config_dir);

  // Keeps the composer of a window (an object); errors: "that composer is too
  // large to keep", "that composer is not a record", or why the file could
  // not be written (the composer is still kept for this run).
  Status keep(const std::string& window, json::Value composer);
  // The composer is sent, saved or discarded.
  Status forget(const std::string& window);
  // The composer kept for the window, or null.
  json::Value kept(const std::string& window) const;

  // The composers of ended runs, each given a window: one to main_window
  // when its page takes one and it keeps none (the one that was there, else
  // the first), the others to composer windows whose labels `taken` does not
  // know. Each is kept for its window from then on; the composer windows to
  // open are returned.
  std::vector<OfferedComposer> offer_left(const std::string& main_window, MainPage main,
                                          const std::function<bool(std::string_view)>& taken);

 private:
  Status save();  // holding mutex_
  // The file as the others keep it and as this run does, for a caller
  // holding mutex_ and the file's lock.
  Status write_locked(const std::filesystem::path& file, const std::vector<Entry>& others) const;

  const ProgramRun run_;
  mutable std::mutex mutex_;
  std::map<std::string, json::Value> by_window_;
  std::vector<Entry> left_;  // taken over from ended runs, not yet offered
  std::filesystem::path config_dir_;
};

}  // namespace tovra::desktop
