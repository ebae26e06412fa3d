// links: common
// Text in any character set iconv opens, turned into UTF-8: the input's first
// line is the label, the rest its bytes. The conversion must end inside its
// input with valid UTF-8, and the process's iconv must keep a caller that
// trusts every answer (as GMime's and GLib's loops do) inside its input too.
// Seeds: the shapes that once ended the programs; scripts/fuzz-smoke.sh adds
// every label `iconv -l` lists with lone shift and escape bytes and cut
// sequences.

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/charset.hpp"
#include "common/utf8.hpp"

namespace {

// Converts as a trusting caller does: skips the byte it was stopped at,
// grows the output when told it is full.
void convert_trustingly(const std::string& label, std::string_view bytes) {
  const iconv_t cd = iconv_open("UTF-8", label.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  std::vector<char> input(bytes.begin(), bytes.end());
  char* in = input.data();
  std::size_t in_left = input.size();
  std::vector<char> output(64);
  std::size_t written = 0;
  for (int calls = 0; in_left > 0; ++calls) {
    if (calls > 4 * static_cast<int>(input.size()) + 64) __builtin_trap();  // a loop that never ends
    char* put = output.data() + written;
    std::size_t put_left = output.size() - written;
    const std::size_t result = iconv(cd, &in, &in_left, &put, &put_left);
    written = static_cast<std::size_t>(put - output.data());
    if (in_left > input.size() || in > input.data() + input.size()) __builtin_trap();
    if (result != static_cast<std::size_t>(-1)) continue;
    if (errno == EINVAL) break;
    if (errno == E2BIG) {
      if (output.size() > 64 * (input.size() + 16)) __builtin_trap();  // growing without end
      output.resize(output.size() * 2);
    } else {
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  if (line_end == std::string_view::npos || line_end > 64) return 0;
  const std::string label(input.substr(0, line_end));
  if (label.find('\0') != std::string::npos) return 0;
  const std::string_view bytes = input.substr(line_end + 1);
  if (const auto text = tovra::charset_to_utf8(label, bytes); text && !tovra::check_utf8(*text)) __builtin_trap();
  convert_trustingly(label, bytes);
  return 0;
}
