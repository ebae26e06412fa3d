#include "support/peak_memory.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tovra::testing {
namespace {

// One "Name:   1234 kB" line of /proc/self/status, in bytes.
std::size_t status_field(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) != 0) continue;
    std::istringstream fields(line.substr(name.size() + 1));
    std::size_t kilobytes = 0;
    fields >> kilobytes;
    return kilobytes * 1024;
  }
  throw std::runtime_error("/proc/self/status has no " + name);
}

}  // namespace

void reset_peak_memory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";  // resets the peak resident size (Linux 4.0 and later)
  clear.close();
  if (!clear) throw std::runtime_error("cannot reset the peak memory through /proc/self/clear_refs");
}

std::size_t peak_memory() { return status_field("VmHWM"); }
std::size_t resident_memory() { return status_field("VmRSS"); }

}  // namespace tovra::testing
