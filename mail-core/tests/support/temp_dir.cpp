/*
 * Gives tests a unique folder that goes away with its object, XDG variables that point into such a
 * folder, and helpers for whole files. IsolatedHome changes the environment of the whole process,
 * so objects that overlap must end in reverse order of creation.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tovra::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so the string itself then holds the path.
  std::string pattern = (fs::temp_directory_path() / "tovra-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken the owner's rights off this folder; without them its entries could not
  // be removed.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

namespace {
void save(const char* name, std::string& value, bool& had) {
  const char* current = std::getenv(name);
  // Tells an unset variable from one set to an empty value, which restore treats differently.
  had = current != nullptr;
  if (had) value = current;
}
void restore(const char* name, const std::string& value, bool had) {
  if (had) ::setenv(name, value.c_str(), 1);
  else ::unsetenv(name);
}
}  // namespace

IsolatedHome::IsolatedHome() {
  save("XDG_DATA_HOME", saved_data_, had_data_);
  save("XDG_CONFIG_HOME", saved_config_, had_config_);
  ::setenv("XDG_DATA_HOME", data_dir().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir_.path() / "xdg-config").c_str(), 1);
}

// The variables are put back before dir_ is destroyed, since members go after this body.
IsolatedHome::~IsolatedHome() {
  restore("XDG_DATA_HOME", saved_data_, had_data_);
  restore("XDG_CONFIG_HOME", saved_config_, had_config_);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tovra::testing
