// Build step of the desktop program's front end, run by CMake:
//
//   desktop-assets-gen build-info OUT VERSION
//     writes build-info.js with the version and the build date (UTC, from
//     SOURCE_DATE_EPOCH when set), touching OUT only when its text changes;
//   desktop-assets-gen table OUT VERSION BUILD_INFO /KEY=FILE...
//     writes the C++ asset table: every file Brotli-compressed under its key,
//     pages sealed with their scripts' integrity, the policy made from the
//     scripts' digests.
//
// Any fault ends the build with one sentence on standard error.

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/build_date.hpp"
#include "generator/asset_table_writer.hpp"

namespace {

using tovra::Result;
using tovra::Status;

Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return tovra::fail("Cannot read " + path.string() + ".");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return tovra::fail("Cannot read " + path.string() + ".");
  return bytes.str();
}

// Replaces the file whole, and leaves it alone (its time too) when the text
// is what it holds already, so that nothing built from it is rebuilt.
Status write_if_changed(const std::filesystem::path& path, const std::string& text) {
  if (auto old = read_file(path); old.ok() && *old == text) return {};
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  const auto temporary = std::filesystem::path(path.string() + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return tovra::fail("Cannot write " + temporary.string() + ".");
  }
  std::filesystem::rename(temporary, path, error);
  if (error) return tovra::fail("Cannot replace " + path.string() + ": " + error.message() + ".");
  return {};
}

Status build_info(const std::string& out, const std::string& version) {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  auto date = tovra::desktop::build_date(epoch ? std::optional<std::string_view>(epoch) : std::nullopt,
                                         static_cast<std::int64_t>(std::time(nullptr)));
  if (!date) return std::move(date).take_error();
  return write_if_changed(out, tovra::desktop::build_info_script(version, *date));
}

Status table(const std::string& out, const std::string& version, const std::string& build_info_path,
             const std::vector<std::string>& entries) {
  auto info = read_file(build_info_path);
  if (!info) return std::move(info).take_error();
  auto date = tovra::desktop::date_of_build_info(*info, version);
  if (!date) return std::move(date).take_error();

  std::vector<tovra::desktop::SourceFile> files;
  files.push_back({"/build-info.js", std::move(*info)});
  for (const auto& entry : entries) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos) return tovra::fail("Expected /KEY=FILE, not \"" + entry + "\".");
    auto bytes = read_file(entry.substr(equals + 1));
    if (!bytes) return std::move(bytes).take_error();
    files.push_back({entry.substr(0, equals), std::move(*bytes)});
  }
  auto source = tovra::desktop::asset_table_source(std::move(files), version, *date);
  if (!source) return std::move(source).take_error();
  return write_if_changed(out, *source);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  Status done = tovra::fail(
      "Usage: desktop-assets-gen build-info OUT VERSION | table OUT VERSION BUILD_INFO /KEY=FILE...");
  if (args.size() == 3 && args[0] == "build-info") {
    done = build_info(args[1], args[2]);
  } else if (args.size() >= 4 && args[0] == "table") {
    done = table(args[1], args[2], args[3], std::vector<std::string>(args.begin() + 4, args.end()));
  }
  if (!done) {
    std::cerr << "desktop-assets-gen: " << done.error() << "\n";
    return 1;
  }
  return 0;
}
