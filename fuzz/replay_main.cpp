// Runs a fuzz target's entry point once on every file under the folders (or
// files) it is given: the seeds and past findings, replayed in the ordinary
// sanitised build, so a regression on a known input fails the tests without
// a fuzzing engine. Any crash or broken invariant ends the program as it
// would under the fuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "could not read %s\n", file.c_str());
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  bool all_read = true;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path given(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(given, error)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(given)) {
        if (!entry.is_regular_file()) continue;
        all_read = replay(entry.path()) && all_read;
        ++replayed;
      }
    } else {
      all_read = replay(given) && all_read;
      ++replayed;
    }
  }
  // An empty input is every target's first case; like the fuzzer, it comes
  // with a valid pointer.
  static const std::uint8_t nothing = 0;
  LLVMFuzzerTestOneInput(&nothing, 0);
  std::printf("replayed %zu inputs\n", replayed);
  return all_read ? 0 : 1;
}
