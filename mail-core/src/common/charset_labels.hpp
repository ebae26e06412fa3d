#pragma once
// Which character set a label names, read the way mail is really labelled:
// the WHATWG Encoding Standard's label table (iso-8859-1, latin1 and
// us-ascii are windows-1252, gb2312 is GBK read as gb18030, euc-kr is
// windows-949), and the names Python's email package writes, which are its
// codec names (eucgb2312_cn, big5_tw, shift_jis_2004, latin_1, ...).

#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// What to do when the text is not wholly in the set it is labelled with.
enum class CharsetFallback {
  none,
  cp932,           // Microsoft's Shift_JIS, with NEC's and IBM's extra characters
  iso_2022_jp_ms,  // Microsoft's ISO-2022-JP: those same characters under ESC $ B
  euc_jp_ms,       // and in EUC-JP
};

struct CharsetReading {
  std::string iconv_name;  // the set, as the C library's iconv names it
  CharsetFallback fallback = CharsetFallback::none;
};

// The set a label names (any case, blanks around it ignored). Labels outside
// both tables are handed to iconv as written, with "_" read as "-". None for
// an empty label.
std::optional<CharsetReading> charset_reading(std::string_view label);

}  // namespace tovra
