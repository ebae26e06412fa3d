/*
 * Two yes-or-no checks on plain strings: window labels pass by exact name or prefix, addresses by
 * scheme prefix, and whatever matches nothing is refused.
 */
#include <array>

#include "shell.hpp"

namespace tovra::desktop {

bool window_granted(std::string_view label) {
  if (label == "main" || label == "splashscreen" || label == "about") return true;
  for (std::string_view prefix : {std::string_view("compose-"), std::string_view("msg-")}) {
    if (label.starts_with(prefix)) return true;
  }
  return false;
}

bool opener_scope_allows(std::string_view url) {
  constexpr std::array<std::string_view, 4> kSchemes = {"mailto:", "tel:", "http://", "https://"};
  for (std::string_view scheme : kSchemes) {
    // The comparison is case-sensitive: "mailto:a" passes, "MAILTO:a" does not.
    if (url.starts_with(scheme)) return true;
  }
  return false;
}

}  // namespace tovra::desktop
