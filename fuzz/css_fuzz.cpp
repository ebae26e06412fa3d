// links: sanitize
// The CSS reader and the style rules on arbitrary bytes: no crash; a property
// name comes out as plain lower-case ASCII; a rewritten style is a fixed
// point (rewriting it again changes nothing), so what the rules judged is
// exactly what the browser gets; nothing remote is written while blocked.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sanitize/css_syntax.hpp"
#include "sanitize/readable_style.hpp"

namespace {

bool plain_name(std::string_view name) {
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return !name.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool load_remote_images = (data[0] & 1) != 0;
  const bool force_readable_colors = (data[0] & 2) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  const tovra::CssValueFacts facts = tovra::inspect_css_value(input);
  if (!facts.urls.empty() && !facts.loads_resource) __builtin_trap();
  if (auto name = tovra::css_property_name(input); name && !plain_name(*name)) __builtin_trap();
  (void)tovra::without_vendor_prefix(input);

  const auto rewritten = tovra::rewrite_style(input, load_remote_images, force_readable_colors);
  if (!rewritten) return 0;
  if (rewritten->empty()) __builtin_trap();
  const auto again = tovra::rewrite_style(*rewritten, load_remote_images, force_readable_colors);
  if (again != rewritten) __builtin_trap();
  if (!load_remote_images && tovra::inspect_css_value(*rewritten).loads_resource) __builtin_trap();
  return 0;
}
