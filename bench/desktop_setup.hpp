#pragma once
// The desktop program's application over the fake shell, set up on a
// configuration folder as the program starts it, without its background
// work, so the benchmark drives each command itself.

#include <filesystem>

#include "application.hpp"
#include "bench_support.hpp"
#include "setup.hpp"

namespace tovra::bench {

inline void set_up_desktop(desktop::Application& app, const std::filesystem::path& config_dir) {
  desktop::SetupOptions setup;
  setup.resolve_config_dir = [config_dir]() -> Result<std::filesystem::path> { return config_dir; };
  setup.start_background = false;
  if (Status ready = desktop::setup_app(app, setup); !ready) die(ready.error());
}

}  // namespace tovra::bench
