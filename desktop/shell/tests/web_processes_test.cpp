// Which web process draws which window's page, as the shell comes to know
// it from the processes running and the pages loaded; and the bound given
// for the tests.
#include "web_processes.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tovra::desktop
