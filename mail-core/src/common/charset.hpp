#pragma once
// Text in a named character set turned into UTF-8, by the C library's iconv,
// which knows every set mail is written in. The label is read as mail
// programs write it (charset_labels.hpp).

#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// The bytes read in the named set (any case; the labels of browsers and of
// Python's email package accepted), bytes that do not belong to it each as
// U+FFFD. Japanese text that the strict set cannot read is read again in
// Microsoft's variant of it. None when the set is unknown.
std::optional<std::string> charset_to_utf8(std::string_view charset, std::string_view bytes);

}  // namespace tovra
