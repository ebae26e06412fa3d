#include <array>

#include "sanitize/conversions.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace tovra {
namespace {

constexpr std::string_view kOpening = "<div class=\"mail-plain\">";
constexpr std::string_view kEnding = "</div>";
constexpr std::string_view kQuoteStart = "<blockquote class=\"mail-quote\">";
constexpr std::string_view kQuoteEnd = "</blockquote>";
// Lines laid out as one block: WebKitGTK lays out a block of hundreds of
// thousands of lines in time that grows with their square, and blocks of a
// few hundred each in a line's time each. A line break at a block's end
// draws no empty line, so the text looks as it did.
constexpr std::size_t kLinesPerBlock = 500;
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

void append_link(std::string& out, std::string_view target, std::string_view shown, std::string_view rest,
                 TextRun& run) {
  out += "<a href=\"";
  out += target;
  out += "\" target=\"_blank\" rel=\"noopener noreferrer\">";
  append_text_with_breaks(out, shown, run);
  out += "</a>";
  append_text_with_breaks(out, rest, run);
}

void append_word(std::string& out, std::string_view word, TextRun& run) {
  // Each word starts its own run of letters; the marks go on across blanks.
  run.letters = 0;
  const std::size_t core_end = word.find_last_not_of(kTrailingPunctuation);
  const std::string_view core = core_end == std::string_view::npos ? std::string_view() : word.substr(0, core_end + 1);
  const std::string_view rest = word.substr(core.size());
  if (!core.empty() && is_web_address(core)) {
    append_link(out, escape_html(core), core, rest, run);
  } else if (!core.empty() && is_mail_address(core)) {
    append_link(out, "mailto:" + escape_html(core), core, rest, run);
  } else {
    append_text_with_breaks(out, word, run);
  }
}

// Blanks and tabs are kept exactly; everything between them is one word.
void append_content(std::string& out, std::string_view content, TextRun& run) {
  std::size_t at = 0;
  while (at < content.size()) {
    if (content[at] == ' ' || content[at] == '\t') {
      append_text_with_breaks(out, content.substr(at++, 1), run);
      continue;
    }
    const std::size_t end = content.find_first_of(" \t", at);
    const std::string_view word = content.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    append_word(out, word, run);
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

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) append_escaped(out, c);
  return out;
}

void append_text_with_breaks(std::string& out, std::string_view text, TextRun& run, bool spaces_break) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (!keep_shown_character(text, i, length, run.clusters)) {
      i += length;
      continue;
    }
    const char c = text[i];
    if (is_ascii_space(c) && spaces_break) {
      run.letters = 0;
    } else {
      if (run.letters >= kLongWordRun && !joins_previous(text, i)) {
        out += "<wbr>";
        run.letters = 0;
      }
      ++run.letters;
    }
    for (const char byte : text.substr(i, length)) append_escaped(out, byte);
    i += length;
  }
}

std::string plain_text_to_html(std::string_view text) {
  std::string out(kOpening);
  TextRun run;
  bool in_quote = false;
  std::size_t lines_in_block = 0;
  for (std::string_view line : split_lines(text)) {
    if (++lines_in_block > kLinesPerBlock) {
      if (in_quote) out += kQuoteEnd;
      in_quote = false;
      out += kEnding;
      out += kOpening;
      lines_in_block = 1;
      run.clusters.embeddings = 0;
    }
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
    append_content(out, content, run);
    out += '\n';
    // Marks and controls in a row end with the line; embeddings are counted
    // over the block, as in any other body.
    run.clusters = ClusterState{.embeddings = run.clusters.embeddings};
  }
  if (in_quote) out += kQuoteEnd;
  out += kEnding;
  return out;
}

}  // namespace tovra
