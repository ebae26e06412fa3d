/*
 * Turns the character set label of a mail into the name to open iconv with, plus a second reading
 * to try when the first fails. charset_reading brings the label to one spelling, looks it up in a
 * constant table through an index built on first use, and asks iconv about the label as written
 * only when no row matches. The table has to come first, since iconv reads some of its labels
 * differently. The index is the only shared state and does not change once built. No text is
 * converted here, and a returned name may still be one iconv cannot open.
 */
#include "common/charset_labels.hpp"

#include <iconv.h>

#include <unordered_map>

#include "common/text.hpp"

namespace tovra {
namespace {

// One row of the table. Several rows may share an iconv name, but a label should have one row
// only, because the index keeps the first row it meets for a key.
struct Label {
  // Must be spelt exactly as normal_label returns it: a row with a capital or an underscore could
  // not match, and its label would fall through to iconv without any warning.
  std::string_view label;  // lower case, "_" written as "-"
  // Passed to the caller without a probe, so a name misspelt here shows only when someone tries to
  // open it.
  std::string_view iconv_name;
  // Rows with two fields get none. "shift-jis" carries cp932 as its second reading, while "cp932"
  // carries nothing, since its first reading is already Microsoft's set.
  CharsetFallback fallback = CharsetFallback::none;
};

// Short names for the third column of the Japanese rows, the only rows that set a fallback.
constexpr auto kCp932 = CharsetFallback::cp932;
constexpr auto kIso2022JpMs = CharsetFallback::iso_2022_jp_ms;
constexpr auto kEucJpMs = CharsetFallback::euc_jp_ms;

// Only labels iconv does not know, or reads otherwise than a browser does.
// Latin-1 and ASCII are read as windows-1252 because that is what the
// programs labelling so really write (Outlook's curly quotes under
// iso-8859-1); the C1 controls those bytes name in Latin-1 are never text.
constexpr Label kLabels[] = {
    // windows-1252
    {"ansi-x3.4-1968", "CP1252"}, {"ascii", "CP1252"}, {"cp1252", "CP1252"}, {"cp819", "CP1252"},
    {"csisolatin1", "CP1252"}, {"ibm819", "CP1252"}, {"iso-8859-1", "CP1252"}, {"iso-ir-100", "CP1252"},
    {"iso8859-1", "CP1252"}, {"iso88591", "CP1252"}, {"iso-8859-1:1987", "CP1252"}, {"l1", "CP1252"},
    {"latin1", "CP1252"}, {"us-ascii", "CP1252"}, {"windows-1252", "CP1252"}, {"x-cp1252", "CP1252"},
    {"latin-1", "CP1252"}, {"latin", "CP1252"}, {"8859", "CP1252"}, {"iso8859", "CP1252"},
    {"iso-8859-1-1987", "CP1252"}, {"646", "CP1252"}, {"ansi-x3.4-1986", "CP1252"}, {"iso646-us", "CP1252"},
    {"iso-646.irv-1991", "CP1252"}, {"iso-646.irv:1991", "CP1252"}, {"iso-ir-6", "CP1252"}, {"cp367", "CP1252"},
    {"ibm367", "CP1252"}, {"csascii", "CP1252"}, {"us", "CP1252"}, {"1252", "CP1252"},
    // windows-1254 (iso-8859-9 as written), windows-874 (tis-620 as written)
    {"csisolatin5", "CP1254"}, {"iso-8859-9", "CP1254"}, {"iso-ir-148", "CP1254"}, {"iso8859-9", "CP1254"},
    {"iso88599", "CP1254"}, {"iso-8859-9:1989", "CP1254"}, {"iso-8859-9-1989", "CP1254"}, {"l5", "CP1254"},
    {"latin5", "CP1254"}, {"latin-5", "CP1254"}, {"x-cp1254", "CP1254"}, {"1254", "CP1254"},
    {"dos-874", "CP874"}, {"iso-8859-11", "CP874"}, {"iso8859-11", "CP874"}, {"iso885911", "CP874"},
    {"iso-8859-11-2001", "CP874"}, {"tis-620", "CP874"}, {"tis620", "CP874"}, {"tis-620-0", "CP874"},
    {"tis-620-2529-0", "CP874"}, {"tis-620-2529-1", "CP874"}, {"iso-ir-166", "CP874"}, {"thai", "CP874"},
    {"windows-874", "CP874"},
    // the other Windows sets under names iconv lacks
    {"x-cp1250", "CP1250"}, {"1250", "CP1250"}, {"x-cp1251", "CP1251"}, {"1251", "CP1251"},
    {"x-cp1253", "CP1253"}, {"1253", "CP1253"}, {"x-cp1255", "CP1255"}, {"1255", "CP1255"},
    {"x-cp1256", "CP1256"}, {"1256", "CP1256"}, {"x-cp1257", "CP1257"}, {"1257", "CP1257"},
    {"x-cp1258", "CP1258"}, {"1258", "CP1258"},
    // ISO-8859 sets under their other names
    {"asmo-708", "ISO-8859-6"}, {"csiso88596e", "ISO-8859-6"}, {"csiso88596i", "ISO-8859-6"},
    {"ecma-114", "ISO-8859-6"}, {"iso-8859-6-e", "ISO-8859-6"}, {"iso-8859-6-i", "ISO-8859-6"},
    {"ecma-118", "ISO-8859-7"}, {"elot-928", "ISO-8859-7"}, {"sun-eu-greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"}, {"csiso88598e", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"},
    {"visual", "ISO-8859-8"}, {"csiso88598i", "ISO-8859-8"}, {"iso-8859-8-i", "ISO-8859-8"},
    {"logical", "ISO-8859-8"}, {"iso-8859-2-1987", "ISO-8859-2"}, {"iso-8859-3-1988", "ISO-8859-3"},
    {"iso-8859-4-1988", "ISO-8859-4"}, {"iso-8859-5-1988", "ISO-8859-5"}, {"iso-8859-6-1987", "ISO-8859-6"},
    {"iso-8859-7-1987", "ISO-8859-7"}, {"iso-8859-8-1988", "ISO-8859-8"}, {"iso-8859-10-1992", "ISO-8859-10"},
    {"iso-8859-14-1998", "ISO-8859-14"}, {"iso-celtic", "ISO-8859-14"}, {"iso-ir-199", "ISO-8859-14"},
    {"iso-8859-16-2001", "ISO-8859-16"}, {"iso-ir-226", "ISO-8859-16"},
    // Cyrillic
    {"koi", "KOI8-R"}, {"koi8", "KOI8-R"}, {"cskoi8r", "KOI8-R"}, {"koi8-ru", "KOI8-U"},
    {"866", "IBM866"}, {"csibm866", "IBM866"}, {"x-mac-cyrillic", "MAC-CYRILLIC"},
    {"x-mac-ukrainian", "MAC-CYRILLIC"}, {"mac-cyrillic", "MAC-CYRILLIC"}, {"maccyrillic", "MAC-CYRILLIC"},
    {"cp154", "PT154"}, {"ptcp154", "PT154"}, {"csptcp154", "PT154"}, {"cyrillic-asian", "PT154"},
    {"kz1048", "RK1048"}, {"kz-1048", "RK1048"}, {"strk1048-2002", "RK1048"}, {"cp1125", "CP1125"},
    {"1125", "CP1125"}, {"ibm1125", "CP1125"}, {"cp866u", "CP1125"},
    // Macintosh and DOS sets
    {"csmacintosh", "MACINTOSH"}, {"mac", "MACINTOSH"}, {"x-mac-roman", "MACINTOSH"}, {"mac-roman", "MACINTOSH"},
    {"macroman", "MACINTOSH"}, {"mac-latin2", "MAC-CENTRALEUROPE"}, {"maclatin2", "MAC-CENTRALEUROPE"},
    {"mac-centeuro", "MAC-CENTRALEUROPE"}, {"maccentraleurope", "MAC-CENTRALEUROPE"}, {"mac-iceland", "MAC-IS"},
    {"maciceland", "MAC-IS"}, {"cp1051", "HP-ROMAN8"}, {"ibm1051", "HP-ROMAN8"}, {"cp-gr", "CP869"},
    {"cp-is", "CP861"}, {"csibm858", "IBM858"}, {"csibm861", "IBM861"}, {"775", "CP775"},
    {"037", "IBM037"}, {"ibm039", "IBM037"}, {"ebcdic-cp-ca", "IBM037"}, {"ebcdic-cp-nl", "IBM037"},
    {"ebcdic-cp-us", "IBM037"}, {"ebcdic-cp-wt", "IBM037"}, {"ebcdic-cp-be", "IBM500"},
    {"ebcdic-cp-ch", "IBM500"}, {"ebcdic-cp-he", "IBM424"}, {"424", "IBM424"}, {"273", "IBM273"},
    {"1140", "IBM1140"},
    // Chinese: every GB label is read as gb18030, which holds GB2312 and GBK
    {"chinese", "GB18030"}, {"csgb2312", "GB18030"}, {"csiso58gb231280", "GB18030"}, {"gb2312", "GB18030"},
    {"gb-2312", "GB18030"}, {"gb-2312-80", "GB18030"}, {"gbk", "GB18030"}, {"iso-ir-58", "GB18030"},
    {"x-gbk", "GB18030"}, {"eucgb2312-cn", "GB18030"}, {"euc-cn", "GB18030"}, {"euccn", "GB18030"},
    {"gb2312-1980", "GB18030"}, {"gb2312-80", "GB18030"}, {"936", "GB18030"}, {"cp936", "GB18030"},
    {"ms936", "GB18030"}, {"gb18030-2000", "GB18030"}, {"x-mac-simp-chinese", "GB18030"},
    {"big5", "BIG5-HKSCS"}, {"big5-hkscs", "BIG5-HKSCS"}, {"cn-big5", "BIG5-HKSCS"}, {"csbig5", "BIG5-HKSCS"},
    {"x-x-big5", "BIG5-HKSCS"}, {"big5-tw", "BIG5-HKSCS"}, {"big5tw", "BIG5-HKSCS"},
    {"big5hkscs", "BIG5-HKSCS"}, {"hkscs", "BIG5-HKSCS"}, {"x-mac-trad-chinese", "BIG5-HKSCS"},
    {"950", "CP950"}, {"ms950", "CP950"},
    // Japanese: strict first, Microsoft's set where the strict one fails
    {"cseucpkdfmtjapanese", "EUC-JP", kEucJpMs}, {"euc-jp", "EUC-JP", kEucJpMs},
    {"x-euc-jp", "EUC-JP", kEucJpMs}, {"eucjp", "EUC-JP", kEucJpMs}, {"ujis", "EUC-JP", kEucJpMs},
    {"u-jis", "EUC-JP", kEucJpMs}, {"csiso2022jp", "ISO-2022-JP", kIso2022JpMs},
    {"iso-2022-jp", "ISO-2022-JP", kIso2022JpMs}, {"iso2022-jp", "ISO-2022-JP", kIso2022JpMs},
    {"iso2022jp", "ISO-2022-JP", kIso2022JpMs}, {"iso2022-jp-ext", "ISO-2022-JP", kIso2022JpMs},
    {"iso2022jp-ext", "ISO-2022-JP", kIso2022JpMs}, {"iso-2022-jp-ext", "ISO-2022-JP", kIso2022JpMs},
    {"iso2022-jp-1", "ISO-2022-JP-2"}, {"iso2022jp-1", "ISO-2022-JP-2"}, {"iso-2022-jp-1", "ISO-2022-JP-2"},
    {"iso2022-jp-2", "ISO-2022-JP-2"}, {"iso2022jp-2", "ISO-2022-JP-2"}, {"iso2022-jp-3", "ISO-2022-JP-3"},
    {"iso2022jp-3", "ISO-2022-JP-3"}, {"iso2022-jp-2004", "ISO-2022-JP-3"}, {"iso2022jp-2004", "ISO-2022-JP-3"},
    {"iso-2022-jp-2004", "ISO-2022-JP-3"}, {"csshiftjis", "SHIFT_JIS", kCp932},
    {"shift-jis", "SHIFT_JIS", kCp932}, {"sjis", "SHIFT_JIS", kCp932}, {"x-sjis", "SHIFT_JIS", kCp932},
    {"s-jis", "SHIFT_JIS", kCp932}, {"shiftjis", "SHIFT_JIS", kCp932}, {"x-mac-japanese", "SHIFT_JIS", kCp932},
    {"ms932", "CP932"}, {"ms-kanji", "CP932"}, {"mskanji", "CP932"}, {"windows-31j", "CP932"},
    {"cp932", "CP932"}, {"932", "CP932"}, {"shift-jis-2004", "SHIFT_JISX0213"},
    {"shiftjis2004", "SHIFT_JISX0213"}, {"sjis-2004", "SHIFT_JISX0213"}, {"s-jis-2004", "SHIFT_JISX0213"},
    {"shift-jisx0213", "SHIFT_JISX0213"}, {"sjisx0213", "SHIFT_JISX0213"}, {"s-jisx0213", "SHIFT_JISX0213"},
    {"euc-jis-2004", "EUC-JISX0213"}, {"euc-jis2004", "EUC-JISX0213"}, {"eucjis2004", "EUC-JISX0213"},
    {"jisx0213", "EUC-JISX0213"}, {"euc-jisx0213", "EUC-JISX0213"}, {"eucjisx0213", "EUC-JISX0213"},
    // Korean: every EUC-KR label is read as Windows' superset of it
    {"cseuckr", "CP949"}, {"csksc56011987", "CP949"}, {"euc-kr", "CP949"}, {"iso-ir-149", "CP949"},
    {"korean", "CP949"}, {"ks-c-5601-1987", "CP949"}, {"ks-c-5601-1989", "CP949"}, {"ksc5601", "CP949"},
    {"ksc-5601", "CP949"}, {"windows-949", "CP949"}, {"ks-c-5601", "CP949"}, {"ks-x-1001", "CP949"},
    {"ksx1001", "CP949"}, {"euckr", "CP949"}, {"949", "CP949"}, {"cp949", "CP949"}, {"ms949", "CP949"},
    {"uhc", "CP949"}, {"x-mac-korean", "CP949"}, {"ms1361", "JOHAB"}, {"cp1361", "JOHAB"},
    // Unicode: a bare "utf-16" is little-endian unless a byte order mark says otherwise
    {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"}, {"unicode20utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"}, {"utf-8", "UTF-8"}, {"utf8", "UTF-8"}, {"u8", "UTF-8"}, {"utf", "UTF-8"},
    {"utf8-ucs2", "UTF-8"}, {"utf8-ucs4", "UTF-8"}, {"cp65001", "UTF-8"}, {"utf-8-sig", "UTF-8"},
    {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"}, {"ucs-2", "UTF-16LE"}, {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"}, {"utf-16", "UTF-16LE"}, {"utf-16le", "UTF-16LE"}, {"utf-16-le", "UTF-16LE"},
    {"u16", "UTF-16LE"}, {"utf16", "UTF-16LE"}, {"unicodelittleunmarked", "UTF-16LE"},
    {"unicodefffe", "UTF-16BE"}, {"utf-16be", "UTF-16BE"}, {"utf-16-be", "UTF-16BE"},
    {"unicodebigunmarked", "UTF-16BE"}, {"u32", "UTF-32"}, {"utf32", "UTF-32"}, {"u7", "UTF-7"},
    {"unicode-1-1-utf-7", "UTF-7"},
};

// Lower case with "_" as "-", so Python's normalised codec names
// ("big5_tw", "iso8859_15") meet the standard's ("iso-8859-15").
std::string normal_label(std::string_view label) {
  std::string out = ascii_lower(trim(label));
  for (char& c : out) {
    // Underscores are replaced one for one, and hyphens are neither added nor dropped: "Shift_JIS"
    // becomes "shift-jis" but "ShiftJIS" becomes "shiftjis", so the table needs a row for each.
    if (c == '_') c = '-';
  }
  return out;
}

// Finds a row by its normalised label without walking the table. Keys and values both point into
// constants with static storage, so no text is copied and the pointers hold for the whole run.
const std::unordered_map<std::string_view, const Label*>& label_index() {
  // A local static is initialised once even when several threads arrive together, and as the map
  // is only read afterwards, lookups need no lock.
  static const auto* index = [] {
    // Not deleted anywhere, so a lookup made while other static objects are destroyed at exit
    // still finds a live map.
    auto* map = new std::unordered_map<std::string_view, const Label*>;
    // The loop variable has to be a reference: with a copy, the stored address would dangle after
    // each round. emplace leaves an existing key alone, so a second row for the same label would
    // have no effect.
    for (const Label& label : kLabels) map->emplace(label.label, &label);
    return map;
  }();
  return *index;
}

}  // namespace

// Tries three answers in order: the table's row, the label as written if iconv can open it, and
// last the normalised label. A result therefore does not prove that the set exists; a label nobody
// knows, such as "X_Foo", comes back as "x-foo" with no fallback, and only opening it shows that
// it is unknown.
std::optional<CharsetReading> charset_reading(std::string_view label) {
  const std::string normal = normal_label(label);
  // Tested after trimming, so a label of nothing but blanks counts as empty too.
  if (normal.empty()) return std::nullopt;
  const auto& index = label_index();
  // iconv knows "iso-8859-1" as well, but as true Latin-1, where byte 0x93 is a control; the row
  // makes it CP1252, where 0x93 is a left curly quote. Asking iconv first would lose that.
  if (auto found = index.find(normal); found != index.end()) {
    return CharsetReading{std::string(found->second->iconv_name), found->second->fallback};
  }
  // A name iconv knows with its underscores ("iso_8859-2:1987") is kept.
  std::string written = ascii_lower(trim(label));
  // Opened only to learn whether the name is known; nothing is converted with it. iconv_open wants
  // a terminated string, which a string_view does not promise.
  const iconv_t probe = iconv_open("UTF-8", written.c_str());
  // iconv_open reports failure as -1 cast to iconv_t, not as null. The hyphenated form goes back
  // without a probe of its own: if iconv rejects "iso8859_15", the caller gets "iso8859-15".
  if (probe == reinterpret_cast<iconv_t>(-1)) return CharsetReading{normal, CharsetFallback::none};
  // An open descriptor holds resources until it is closed, so without this each label that iconv
  // accepts would leak one.
  iconv_close(probe);
  return CharsetReading{std::move(written), CharsetFallback::none};
}

}  // namespace tovra
