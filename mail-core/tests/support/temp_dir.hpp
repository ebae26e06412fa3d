#pragma once
// A fresh folder under the system's temporary folder, removed when the test ends.

#include <filesystem>
#include <string>
#include <string_view>

namespace tovra::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Points XDG_DATA_HOME (where the sealing key lives) and XDG_CONFIG_HOME at
// folders of a TempDir for the life of the object, restoring them afterwards.
class IsolatedHome {
 public:
  IsolatedHome();
  ~IsolatedHome();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path config_dir() const { return dir_.path() / "config"; }
  std::filesystem::path data_dir() const { return dir_.path() / "data"; }

 private:
  TempDir dir_;
  std::string saved_data_, saved_config_;
  bool had_data_ = false, had_config_ = false;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tovra::testing
