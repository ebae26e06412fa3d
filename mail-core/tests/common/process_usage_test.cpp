// What /proc says of a process this test starts: found below the test, its
// memory and its processor time while it works, and nothing once it has gone.
#include "common/process_usage.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace tovra {
namespace {

using namespace std::chrono_literals;

std::string own_name() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST(ProcessUsage, AChildIsFoundAndItsWorkAndMemoryReadUntilItHasGone) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (volatile unsigned long spin = 0;; spin = spin + 1) {
    }
  }
  std::this_thread::sleep_for(700ms);
  const std::vector<pid_t> found = descendant_processes(getpid(), own_name());
  EXPECT_NE(std::find(found.begin(), found.end(), child), found.end());
  EXPECT_TRUE(descendant_processes(getpid(), "no such name").empty());
  EXPECT_GT(resident_bytes(child), 0u);
  const std::optional<std::chrono::milliseconds> early = processor_time(child);
  ASSERT_TRUE(early);
  std::this_thread::sleep_for(500ms);
  const std::optional<std::chrono::milliseconds> later = processor_time(child);
  ASSERT_TRUE(later);
  EXPECT_GT(*later, *early);  // it works on its own, however busy the machine

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(processor_time(child));
  EXPECT_EQ(resident_bytes(child), 0u);
  const std::vector<pid_t> after = descendant_processes(getpid(), own_name());
  EXPECT_EQ(std::find(after.begin(), after.end(), child), after.end());
}

}  // namespace
}  // namespace tovra
