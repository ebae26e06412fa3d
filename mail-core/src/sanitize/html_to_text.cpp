#include <algorithm>
#include <array>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "sanitize/conversions.hpp"

namespace tovra {
namespace {

constexpr std::array<std::string_view, 4> kSkippedElements = {"script", "style", "head", "title"};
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
      if (c == "<") {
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
    return tidy(out_);
  }

 private:
  std::string_view next() {
    const std::size_t length = utf8_sequence_length(html_, at_);
    const std::string_view c = html_.substr(at_, length);
    at_ += length;
    return c;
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
    if (contains(kLineBreakElements, name)) out_ += '\n';
  }

  static std::string tidy(std::string_view text) {
    std::string kept;
    bool previous_blank = false;
    for (std::string_view line : split_lines(text)) {
      line = trim_end(line);
      if (line.empty() && previous_blank) continue;
      previous_blank = line.empty();
      kept += line;
      kept += '\n';
    }
    return std::string(trim(kept));
  }

  std::string_view html_;
  std::size_t at_ = 0;
  std::string out_;
  std::string tag_;
  bool in_tag_ = false;
  bool skipping_ = false;
};

}  // namespace

std::string html_to_text(std::string_view html) { return TextScanner(html).run(); }

}  // namespace tovra
