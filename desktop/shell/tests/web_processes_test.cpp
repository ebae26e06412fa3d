// Which web process draws which window's page, as the shell comes to know
// it from the processes running and the pages loaded; and the bound given
// for the tests.
#include "web_processes.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace tovra::desktop {
namespace {

TEST(WebProcessOwners, AWindowTakesTheOneProcessNoOtherHoldsOnceItIsTheOnlyOneWithout) {
  struct Look {
    std::vector<pid_t> running;
    std::vector<std::string> loaded;
    std::optional<pid_t> splash, main, message;  // what each window holds after the look
  };
  const struct {
    const char* name;
    std::vector<Look> looks;
  } cases[] = {
      {"the splash and the main window start together: neither is known until the splash goes",
       {{{10, 11}, {"splash", "main"}, std::nullopt, std::nullopt, std::nullopt},
        {{11}, {"main"}, std::nullopt, 11, std::nullopt}}},
      {"a message window opened later takes the new process",
       {{{11}, {"main"}, std::nullopt, 11, std::nullopt},
        {{11, 12}, {"main"}, std::nullopt, 11, std::nullopt},
        {{11, 12}, {"main", "message"}, std::nullopt, 11, 12}}},
      {"a process that ended is let go, and the page's next one taken",
       {{{11}, {"main"}, std::nullopt, 11, std::nullopt},
        {{}, {}, std::nullopt, std::nullopt, std::nullopt},
        {{13}, {"main"}, std::nullopt, 13, std::nullopt}}},
      {"two windows without and one process: not known",
       {{{20}, {"main", "message"}, std::nullopt, std::nullopt, std::nullopt}}},
      {"one window without and two free processes: not known",
       {{{20, 21}, {"main"}, std::nullopt, std::nullopt, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebProcessOwners owners;
    for (std::size_t i = 0; i < c.looks.size(); ++i) {
      const Look& look = c.looks[i];
      owners.update(look.running, look.loaded);
      EXPECT_EQ(owners.of("splash"), look.splash) << "look " << i;
      EXPECT_EQ(owners.of("main"), look.main) << "look " << i;
      EXPECT_EQ(owners.of("message"), look.message) << "look " << i;
      if (look.main) EXPECT_EQ(owners.holder(*look.main), "main");
    }
  }
}

TEST(WebProcessOwners, TheBoundIsLoweredOnlyByAWholeNumberOfMegabytes) {
  const struct {
    const char* given;
    std::size_t bound;
  } cases[] = {
      {nullptr, kWebProcessBytes},
      {"300", std::size_t{300} << 20},
      {"9000", kWebProcessBytes},
      {"0", kWebProcessBytes},
      {"300MB", kWebProcessBytes},
      {"", kWebProcessBytes},
      {"-1", kWebProcessBytes},
  };
  for (const auto& c : cases) {
    if (c.given) {
      setenv("TOVRA_WEB_PROCESS_MEGABYTES", c.given, 1);
    } else {
      unsetenv("TOVRA_WEB_PROCESS_MEGABYTES");
    }
    EXPECT_EQ(web_process_bound(), c.bound) << (c.given ? c.given : "(not set)");
  }
  unsetenv("TOVRA_WEB_PROCESS_MEGABYTES");
}

// A child of this test named as WebKit names its web processes.
pid_t start_web_process() {
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_NAME, "WebKitWebProcess");
    for (;;) pause();
  }
  // Named once the kernel says so.
  for (int i = 0; i < 200; ++i) {
    const std::vector<pid_t> running = running_web_processes();
    if (std::find(running.begin(), running.end(), pid) != running.end()) break;
    usleep(10000);
  }
  return pid;
}

void end(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The machine's processes are searched only after a change or now and then;
// a process that ends is let go at the next look all the same.
TEST(WebProcessSearch, SearchesAfterAChangeAndLetsAnEndedProcessGoAtOnce) {
  WebProcessSearch search;
  EXPECT_EQ(search.look(), std::vector<pid_t>{});
  const pid_t first = start_web_process();
  ASSERT_GT(first, 0);
  EXPECT_EQ(search.look(), std::vector<pid_t>{}) << "no change was told";
  search.changed();
  EXPECT_EQ(search.look(), std::vector<pid_t>{first});
  EXPECT_EQ(search.look(), std::vector<pid_t>{first});

  end(first);
  const pid_t second = start_web_process();
  EXPECT_EQ(search.look(), std::vector<pid_t>{});
  // Found in the end without a change told.
  std::vector<pid_t> seen;
  for (unsigned i = 0; i < WebProcessSearch::kLooksBetweenSearches && seen.empty(); ++i) seen = search.look();
  EXPECT_EQ(seen, std::vector<pid_t>{second});
  end(second);
}

}  // namespace
}  // namespace tovra::desktop
