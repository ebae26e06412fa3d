#include <algorithm>
#include <array>
#include <cstring>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "sanitize/conversions.hpp"

namespace tovra {
namespace {

constexpr std::array<std::string_view, 4> kSkippedElements = {"script", "style", "head", "title"};
constexpr std::array<std::string_view, 2> kForeignElements = {"svg", "math"};
constexpr std::string_view kCdataStart = "![CDATA[";
constexpr std::string_view kCdataEnd = "]]>";
constexpr std::array<std::string_view, 10> kLineBreakElements = {"p",  "br", "tr", "li", "h1",
                                                                 "h2", "h3", "h4", "div", "table"};

struct Reference {
  std::string_view name;
  std::string_view text;
};
constexpr std::array<Reference, 8> kReferences = {{{"lt", "<"},
                                                   {"gt", ">"},
                                                   {"amp", "&"},
                                                   {"quot", "\""},
                                                   {"apos", "'"},
                                                   {"#39", "'"},
                                                   {"nbsp", " "},
                                                   {"#160", " "}}};

// A reference longer than the longest known one is given up after this many bytes.
constexpr std::size_t kReferenceLimit = 9;

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class TextScanner {
 public:
  explicit TextScanner(std::string_view html) : html_(html) { out_.reserve(html.size() / 2); }

  std::string run() {
    while (at_ < html_.size()) {
      const std::string_view c = next();
      if (c == "<" && foreign_depth_ > 0 && html_.substr(at_).starts_with(kCdataStart)) {
        read_cdata();
      } else if (c == "<") {
        tag_.clear();
        in_tag_ = true;
      } else if (in_tag_) {
        if (c == ">") {
          end_tag();
          in_tag_ = false;
        } else {
          tag_ += c;
        }
      } else if (skipping_) {
        // text of a skipped element
      } else if (c == "&") {
        read_reference();
      } else {
        out_ += c;
      }
    }
    return tidy(std::move(out_));
  }

 private:
  std::string_view next() {
    const std::size_t length = utf8_sequence_length(html_, at_);
    const std::string_view c = html_.substr(at_, length);
    at_ += length;
    return c;
  }

  // Inside SVG and MathML a CDATA section is text, as the parser reads it
  // (elsewhere it is a comment); one left open runs to the end.
  void read_cdata() {
    in_tag_ = false;
    at_ += kCdataStart.size();
    const std::size_t end = html_.find(kCdataEnd, at_);
    if (!skipping_) out_ += html_.substr(at_, end == std::string_view::npos ? end : end - at_);
    at_ = end == std::string_view::npos ? html_.size() : end + kCdataEnd.size();
  }

  // The character that ends the reference is consumed with it; an unknown
  // reference leaves nothing behind.
  void read_reference() {
    std::string name;
    while (at_ < html_.size()) {
      const std::string_view c = next();
      if (c == ";" || name.size() >= kReferenceLimit) break;
      name += c;
    }
    for (const auto& reference : kReferences) {
      if (reference.name == name) out_ += reference.text;
    }
  }

  void end_tag() {
    const bool closing = tag_.starts_with('/');
    const std::string_view body = std::string_view(tag_).substr(std::min(tag_.find_first_not_of('/'), tag_.size()));
    const auto words = split_whitespace(body);
    const std::string name = words.empty() ? std::string() : ascii_lower(words.front());
    if (contains(kSkippedElements, name)) skipping_ = !closing;
    if (contains(kForeignElements, name) && !tag_.ends_with('/')) {
      if (!closing) ++foreign_depth_;
      else if (foreign_depth_ > 0) --foreign_depth_;
    }
    if (contains(kLineBreakElements, name)) out_ += '\n';
  }

  // Lines trimmed at the end and runs of blank lines made one, rewritten in
  // place: the text of a long body is tens of megabytes.
  static std::string tidy(std::string text) {
    const std::size_t size = text.size();
    std::size_t read = 0;
    std::size_t write = 0;
    bool previous_blank = false;
    while (read < size) {
      const std::size_t feed = text.find('\n', read);
      const std::size_t end = feed == std::string::npos ? size : feed;
      std::string_view line(text.data() + read, end - read);
      if (feed != std::string::npos && line.ends_with('\r')) line.remove_suffix(1);
      line = trim_end(line);
      read = feed == std::string::npos ? size : feed + 1;
      if (line.empty() && previous_blank) continue;
      previous_blank = line.empty();
      std::memmove(text.data() + write, line.data(), line.size());
      write += line.size();
      // Only the last line can lack room for its line feed, which the final
      // trim would take away anyway.
      if (write < size) text[write++] = '\n';
    }
    text.resize(write);
    const std::string_view kept = trim(text);
    const std::size_t start = kept.data() - text.data();
    const std::size_t length = kept.size();
    text.resize(start + length);
    text.erase(0, start);
    return text;
  }

  std::string_view html_;
  std::size_t at_ = 0;
  std::string out_;
  std::string tag_;
  bool in_tag_ = false;
  bool skipping_ = false;
  std::size_t foreign_depth_ = 0;  // SVG and MathML elements open
};

}  // namespace

std::string html_to_text(std::string_view html) { return TextScanner(html).run(); }

}  // namespace tovra
