#include "message/subject_name.hpp"

#include "common/utf8.hpp"

namespace tovra {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

}  // namespace

std::string subject_name_part(std::string_view subject, char replacement, std::size_t max_chars) {
  // Each character is kept as its own bytes or becomes the replacement; a
  // space starts a new word only after a word, so runs collapse and none lead.
  std::string out;
  out.reserve(subject.size());
  std::size_t chars = 0;
  bool pending_space = false;
  for (std::size_t at = 0, length = 0; at < subject.size() && chars < max_chars; at += length) {
    char32_t c = decode_utf8(subject, at, length);
    std::string_view piece = subject.substr(at, length);
    if (c == kReplacementCharacter && piece != kReplacementBytes) c = 0;  // not UTF-8: never a letter
    const bool kept = c == U'-' || is_letter_or_digit(c);
    if (c == U' ' || (!kept && replacement == ' ')) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      if (chars + 1 >= max_chars) break;  // a blank at the cut would be trimmed
      out += ' ';
      ++chars;
      pending_space = false;
    }
    if (kept) out += piece;
    else out += replacement;
    ++chars;
  }
  return out;
}

}  // namespace tovra
