#include <array>

#include "sanitize/conversions.hpp"
#include "common/text.hpp"

namespace tovra {
namespace {

constexpr std::string_view kOpening = "<div class=\"mail-plain\">";
constexpr std::string_view kEnding = "</div>";
constexpr std::string_view kQuoteStart = "<blockquote class=\"mail-quote\">";
constexpr std::string_view kQuoteEnd = "</blockquote>";
// Punctuation that usually closes a sentence or bracket around an address,
// not part of it.
constexpr std::string_view kTrailingPunctuation = ".,)]>!?;:";

std::string_view after_run(std::string_view text, char c) {
  const std::size_t end = text.find_first_not_of(c);
  return end == std::string_view::npos ? std::string_view() : text.substr(end);
}

bool is_web_address(std::string_view core) {
  return (core.size() >= 7 && core.starts_with("http://")) || (core.size() >= 8 && core.starts_with("https://"));
}

bool is_mail_address(std::string_view core) {
  const std::size_t at = core.find('@');
  return at != std::string_view::npos && at != 0 && core.find('.') != std::string_view::npos &&
         core.find('@', at + 1) == std::string_view::npos;
}

void append_link(std::string& out, std::string_view target, std::string_view shown, std::string_view rest) {
  out += "<a href=\"";
  out += target;
  out += "\" target=\"_blank\" rel=\"noopener noreferrer\">";
  std::size_t run = 0;
  append_text_with_breaks(out, shown, run);
  out += "</a>";
  append_text_with_breaks(out, rest, run);
}

void append_word(std::string& out, std::string_view word) {
  const std::size_t core_end = word.find_last_not_of(kTrailingPunctuation);
  const std::string_view core = core_end == std::string_view::npos ? std::string_view() : word.substr(0, core_end + 1);
  const std::string_view rest = word.substr(core.size());
  if (!core.empty() && is_web_address(core)) {
    append_link(out, escape_html(core), core, rest);
  } else if (!core.empty() && is_mail_address(core)) {
    append_link(out, "mailto:" + escape_html(core), core, rest);
  } else {
    std::size_t run = 0;
    append_text_with_breaks(out, word, run);
  }
}

// Blanks and tabs are kept exactly; everything between them is one word.
void append_content(std::string& out, std::string_view content) {
  std::size_t at = 0;
  while (at < content.size()) {
    if (content[at] == ' ' || content[at] == '\t') {
      out += content[at++];
      continue;
    }
    const std::size_t end = content.find_first_of(" \t", at);
    const std::string_view word = content.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    append_word(out, word);
    at += word.size();
  }
}

void append_escaped(std::string& out, char c) {
  switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    default: out += c;
  }
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Combining diacritics, the zero-width joiner and non-joiner, variation
// selectors and emoji skin tones belong to the character before them.
bool joins_previous(std::string_view at) {
  const auto byte = [at](std::size_t i) { return i < at.size() ? static_cast<unsigned char>(at[i]) : 0U; };
  if (byte(0) == 0xCC || (byte(0) == 0xCD && byte(1) <= 0xAF)) return true;                   // U+0300-036F
  if (byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0x8C || byte(2) == 0x8D)) return true;  // U+200C-200D
  if (byte(0) == 0xEF && byte(1) == 0xB8 && byte(2) <= 0x8F) return true;                     // U+FE00-FE0F
  if (byte(0) == 0xF0 && byte(1) == 0x9F && byte(2) == 0x8F && byte(3) >= 0xBB) return true;  // U+1F3FB-1F3FF
  return false;
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) append_escaped(out, c);
  return out;
}

void append_text_with_breaks(std::string& out, std::string_view text, std::size_t& run, bool spaces_break) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_ascii_space(c) && spaces_break) {
      run = 0;
    } else if (!is_utf8_continuation(c)) {
      if (run >= kLongWordRun && !joins_previous(text.substr(i))) {
        out += "<wbr>";
        run = 0;
      }
      ++run;
    }
    append_escaped(out, c);
  }
}

std::string plain_text_to_html(std::string_view text) {
  std::string out(kOpening);
  bool in_quote = false;
  for (std::string_view line : split_lines(text)) {
    const std::string_view unindented = trim_start(line);
    std::string_view content = line;
    if (unindented.starts_with('>')) {
      if (!in_quote) out += kQuoteStart;
      in_quote = true;
      content = after_run(after_run(unindented, '>'), ' ');
    } else if (in_quote) {
      out += kQuoteEnd;
      in_quote = false;
    }
    append_content(out, content);
    out += '\n';
  }
  if (in_quote) out += kQuoteEnd;
  out += kEnding;
  return out;
}

}  // namespace tovra
