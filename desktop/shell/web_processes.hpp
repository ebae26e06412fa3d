#pragma once
// The web processes of the program's windows, watched by the shell itself:
// WebKit's own memory-pressure handler let a page pass 6 GB without ending
// it, so the shell reads each process's resident memory and processor time
// from /proc and ends one past kWebProcessBytes.
//
// WebKitGTK does not say which process draws which window's page. A window
// whose page has loaded takes the one running web process no other window
// holds, once it is the only window without one; until then its process is
// not known (its page is then timed by the wall clock alone, and its memory
// still watched: a process past the bound that no window holds is ended by
// its id, and WebKit tells its window of the end).
//
// Used on the main thread only.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovra::desktop {

// A long newsletter takes a few hundred megabytes; an image or layout that
// multiplies itself takes all the machine has.
inline constexpr std::size_t kWebProcessBytes = std::size_t{3072} << 20;

// The bound in force: kWebProcessBytes, or a lower one in megabytes given
// by TOVRA_WEB_PROCESS_MEGABYTES (for the tests, which cannot spend gigabytes).
std::size_t web_process_bound();

class WebProcessOwners {
 public:
  // One look: the web processes running now and the windows whose pages are
  // loaded. A window whose process ended lets it go.
  void update(const std::vector<pid_t>& running, const std::vector<std::string>& loaded);
  std::optional<pid_t> of(const std::string& label) const;
  // The window with this process, if one holds it.
  std::optional<std::string> holder(pid_t pid) const;
  // The window's page went (its process ended, or the window closed).
  void forget(const std::string& label) { held_.erase(label); }

 private:
  std::map<std::string, pid_t> held_;
};

// The web processes this program started, at any remove.
std::vector<pid_t> running_web_processes();

// The web processes running, looked for among all of the machine's processes
// only when a page has loaded or lost its process since the last look, and
// every kLooksBetweenSearches looks in case: that search reads every
// process's /proc entry, which took 17 to 58 ms on a loaded machine, all on
// the thread that answers the pages. In between, the processes found are
// only checked to be the same ones still running.
class WebProcessSearch {
 public:
  static constexpr unsigned kLooksBetweenSearches = 15;

  // A page has loaded or a web process has ended: the next look searches.
  void changed() { search_due_ = true; }
  // The web processes running now.
  std::vector<pid_t> look();

 private:
  struct Found {
    pid_t pid;
    std::uint64_t started;  // names the run, as an id may be used again
  };
  std::vector<Found> found_;
  bool search_due_ = true;
  unsigned looks_ = 0;
};

// Those of `running` past `bound` resident bytes, with what each holds.
std::vector<std::pair<pid_t, std::size_t>> past_memory_bound(const std::vector<pid_t>& running, std::size_t bound);

}  // namespace tovra::desktop
