#pragma once
// ISO-2022-JP as Microsoft's programs write it (Outlook's code page 50221):
// NEC's and IBM's extra characters (①, ㈱, Ⅰ, 髙) in the JIS X 0208 rows the
// standard leaves empty, and half-width katakana under ESC ( I. iconv has no
// such set, but every one of those characters has its place in CP932, which
// it has: the text is rewritten as CP932 bytes for iconv to read.

#include <string>
#include <string_view>

namespace tovra {

// The same characters as CP932 bytes. Bytes outside any escape's range pass
// through as they are, for the reader to judge.
std::string iso_2022_jp_as_cp932(std::string_view bytes);

}  // namespace tovra
