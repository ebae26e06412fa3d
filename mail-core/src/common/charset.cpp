#include "common/charset.hpp"

#include <iconv.h>

#include <cerrno>

#include "common/text.hpp"
#include "common/utf8.hpp"

namespace tovra {
namespace {

// Names mail programs write that iconv does not know as such.
std::string iconv_name(std::string_view charset) {
  const std::string lower = ascii_lower(charset);
  if (lower == "ks_c_5601-1987" || lower == "ks_c_5601" || lower == "euc-kr") return "CP949";
  if (lower == "x-sjis" || lower == "sjis" || lower == "shift-jis") return "SHIFT_JIS";
  if (lower == "gb2312" || lower == "gbk" || lower == "x-gbk") return "GB18030";
  if (lower == "iso-8859-8-i") return "ISO-8859-8";
  if (lower == "x-mac-roman" || lower == "macintosh") return "MACINTOSH";
  if (lower == "unicode-1-1-utf-7") return "UTF-7";
  return lower;
}

class Converter {
 public:
  explicit Converter(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::optional<std::string> charset_to_utf8(std::string_view charset, std::string_view bytes) {
  const std::string name = iconv_name(charset);
  if (name == "utf-8" || name == "utf8") return to_valid_utf8(bytes);
  if (name.empty()) return std::nullopt;
  Converter converter(name);
  if (!converter.ok()) return std::nullopt;
  std::string out;
  char buffer[1024];
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* put = buffer;
    std::size_t put_left = sizeof buffer;
    const std::size_t result = iconv(converter.get(), &in, &in_left, &put, &put_left);
    const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
    out.append(buffer, static_cast<std::size_t>(put - buffer));
    if (error != 0 && error != E2BIG) {
      // A byte outside the set, or a sequence cut short at the end.
      append_utf8(out, U'\uFFFD');
      ++in;
      --in_left;
    }
  }
  // What a stateful set (ISO-2022-JP) still owes at the end.
  for (;;) {
    char* put = buffer;
    std::size_t put_left = sizeof buffer;
    const std::size_t result = iconv(converter.get(), nullptr, nullptr, &put, &put_left);
    out.append(buffer, static_cast<std::size_t>(put - buffer));
    if (result != static_cast<std::size_t>(-1) || errno != E2BIG) break;
  }
  return to_valid_utf8(out);
}

}  // namespace tovra
