#pragma once
// Text in a named character set turned into UTF-8, by the C library's iconv,
// which knows every set mail is written in.

#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// The bytes read in the named set (any case; the usual aliases of mail
// programs accepted), bytes that do not belong to it each as U+FFFD. None
// when the set is unknown.
std::optional<std::string> charset_to_utf8(std::string_view charset, std::string_view bytes);

}  // namespace tovra
