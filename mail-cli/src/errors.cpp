#include "errors.hpp"

#include <array>
#include <string_view>

#include "common/text.hpp"

namespace tovra::cli {
namespace {

struct KindWord {
  std::string_view word;
  ErrorKind kind;
};

// Tested in this order; the first word found decides, so a sentence about a
// refused sign-in that also says "not found" is a sign-in problem.
constexpr std::array<KindWord, 9> kKindWords = {{
    {"rejected", ErrorKind::sign_in},
    {"sign in", ErrorKind::sign_in},
    {"sign-in", ErrorKind::sign_in},
    {"app password", ErrorKind::sign_in},
    {"permission", ErrorKind::sign_in},
    {"no account", ErrorKind::not_found},
    {"not found", ErrorKind::not_found},
    {"no such", ErrorKind::not_found},
    {"no longer on the server", ErrorKind::not_found},
}};

}  // namespace

CliError classify_error(std::string message) {
  const std::string lowered = ascii_lower(message);
  for (const auto& [word, kind] : kKindWords) {
    if (lowered.find(word) != std::string::npos) return CliError{std::move(message), kind};
  }
  return CliError{std::move(message), ErrorKind::failure};
}

}  // namespace tovra::cli
