#include "sanitize/nesting_limit.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/text.hpp"

namespace tovra {
namespace {

using Names = std::initializer_list<std::string_view>;

bool among(Names names, std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); }

const Names kVoid = {"area",  "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr", "image",
                         "img",   "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
// Read as text up to their own end tag; they never hold elements.
const Names kRawText = {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"};
// The parser merges these into the elements it already has.
const Names kDocumentLevel = {"html", "head", "body"};
// A parser reopens these where text follows an end tag that closed them.
const Names kFormatting = {"a",     "b",      "big",    "code", "em", "font", "i",
                               "nobr",  "s",      "small",  "strike", "strong", "tt", "u"};
// The end of one of these forgets the formatting elements opened inside it.
const Names kMarkers = {"applet", "caption", "marquee", "object", "template", "td", "th", "table"};
// An end tag of an ordinary element does not reach through these.
const Names kScopeBoundaries = {"applet", "caption", "html",     "table",   "td",
                                    "th",     "marquee", "object", "template"};
const Names kTableParts = {"table", "caption", "colgroup", "tbody", "thead", "tfoot", "tr", "td", "th"};
const Names kClosesParagraph = {
    "address", "article", "aside",  "blockquote", "center", "details", "dialog", "dir", "div", "dl",   "fieldset",
    "figcaption", "figure", "footer", "form",     "h1",     "h2",      "h3",     "h4",  "h5",  "h6",   "header",
    "hgroup",  "listing", "main",   "menu",       "nav",    "ol",      "p",      "pre", "section", "summary",
    "table",   "ul",      "li",     "dd",         "dt",     "plaintext"};
const Names kHeadings = {"h1", "h2", "h3", "h4", "h5", "h6"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct Tag {
  std::string name;
  std::string_view attributes;
  std::size_t end = 0;  // just past the closing ">"
  bool self_closing = false;
};

struct Open {
  std::string name;
  std::string key;  // formatting elements: the tag as written, to tell copies apart
};

class NestingLimiter {
 public:
  NestingLimiter(std::string_view html, std::size_t max_depth, std::size_t piece_bytes)
      : html_(html), max_depth_(max_depth), piece_bytes_(piece_bytes) {}

  ShallowHtml run() {
    while (at_ < html_.size()) {
      const std::size_t lt = html_.find('<', at_);
      if (lt == std::string_view::npos) break;
      at_ = lt;
      markup();
      if (open_.empty()) end_piece();
    }
    if (changed_) {
      out_.append(html_.substr(copied_));
      result_.rewritten = std::move(out_);
    }
    return std::move(result_);
  }

 private:
  char peek(std::size_t i) const { return i < html_.size() ? html_[i] : '\0'; }

  // Tokenises just enough to find where tags, comments and raw text end.
  void markup() {
    const char next = peek(at_ + 1);
    if (is_letter(next)) return start_tag();
    if (next == '/' && is_letter(peek(at_ + 2))) return end_tag();
    if (next == '!') return declaration();
    if (next == '?' || next == '/') return skip_past('>', at_ + 2);
    ++at_;  // a lone "<" is text
  }

  void skip_past(char c, std::size_t from) {
    const std::size_t found = html_.find(c, std::min(from, html_.size()));
    at_ = found == std::string_view::npos ? html_.size() : found + 1;
  }

  void declaration() {
    if (html_.substr(at_, 4) == "<!--") return comment();
    if ((is_open("svg") || is_open("math")) && html_.substr(at_, 9) == "<![CDATA[") {
      const std::size_t end = html_.find("]]>", at_ + 9);
      at_ = end == std::string_view::npos ? html_.size() : end + 3;
      return;
    }
    skip_past('>', at_ + 2);
  }

  void comment() {
    std::size_t i = at_ + 4;
    if (peek(i) == '>') { at_ = i + 1; return; }
    if (peek(i) == '-' && peek(i + 1) == '>') { at_ = i + 2; return; }
    while (true) {
      const std::size_t dashes = html_.find("--", i);
      if (dashes == std::string_view::npos) { at_ = html_.size(); return; }
      if (peek(dashes + 2) == '>') { at_ = dashes + 3; return; }
      if (peek(dashes + 2) == '!' && peek(dashes + 3) == '>') { at_ = dashes + 4; return; }
      i = dashes + 1;
    }
  }

  // Reads a tag whose name starts at `from`; nothing when the text ends
  // inside it (a parser then drops it, and so does the rest of the scan).
  std::optional<Tag> read_tag(std::size_t from) const {
    Tag tag;
    std::size_t i = from;
    while (i < html_.size() && !is_space(html_[i]) && html_[i] != '/' && html_[i] != '>') ++i;
    tag.name = ascii_lower(html_.substr(from, i - from));
    const std::size_t attributes_begin = i;
    while (i < html_.size()) {
      const char c = html_[i];
      if (is_space(c)) { ++i; continue; }
      if (c == '>') {
        tag.attributes = html_.substr(attributes_begin, i - attributes_begin);
        tag.end = i + 1;
        return tag;
      }
      if (c == '/') {
        tag.self_closing = peek(++i) == '>';
        continue;
      }
      ++i;  // an attribute name may start with "="
      while (i < html_.size() && !is_space(html_[i]) && html_[i] != '/' && html_[i] != '>' && html_[i] != '=') ++i;
      while (i < html_.size() && is_space(html_[i])) ++i;
      if (peek(i) != '=') continue;
      ++i;
      while (i < html_.size() && is_space(html_[i])) ++i;
      const char quote = peek(i);
      if (quote == '"' || quote == '\'') {
        const std::size_t close = html_.find(quote, i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        i = close + 1;
      } else {
        while (i < html_.size() && !is_space(html_[i]) && html_[i] != '>') ++i;
      }
    }
    return std::nullopt;
  }

  // Reads the tag and moves past it.
  std::optional<Tag> take_tag(std::size_t name_at) {
    std::optional<Tag> tag = read_tag(name_at);
    at_ = tag ? tag->end : html_.size();
    return tag;
  }

  void start_tag() {
    const std::size_t begin = at_;
    const std::optional<Tag> tag = take_tag(at_ + 1);
    if (!tag) return;
    const std::string& name = tag->name;
    if (among(kVoid, name) || among(kDocumentLevel, name)) return;
    if (tag->self_closing && (is_open("svg") || is_open("math"))) return;
    if (name == "plaintext") { at_ = html_.size(); return; }
    if (among(kRawText, name)) return skip_raw_text(name);
    close_implied(name);
    if (open_.size() >= max_depth_) {
      drop(begin, tag->end);
      ++dropped_[name];
      return;
    }
    std::string key;
    if (among(kFormatting, name)) key = html_.substr(begin, tag->end - begin);
    push({name, std::move(key)});
  }

  void end_tag() {
    const std::size_t begin = at_;
    const std::optional<Tag> tag = take_tag(at_ + 2);
    if (!tag) return;
    const std::string& name = tag->name;
    if (auto dropped = dropped_.find(name); dropped != dropped_.end() && dropped->second > 0) {
      --dropped->second;
      drop(begin, tag->end);
      return;
    }
    const auto found = name == "table"               ? find_open({name}, {})
                       : among(kTableParts, name) ? find_open({name}, {"table"})
                                                  : find_open({name}, kScopeBoundaries);
    if (!found) return;
    if (among(kFormatting, name)) {
      erase(*found);
    } else {
      pop_to(*found);
    }
  }

  // Elements a parser closes when this one starts.
  void close_implied(std::string_view name) {
    if (among(kClosesParagraph, name)) {
      if (auto p = find_open({"p"}, kScopeBoundaries)) pop_to(*p);
    }
    if (name == "li") {
      if (auto li = find_open({"li"}, {"ul", "ol", "table", "td", "th"})) pop_to(*li);
    } else if (name == "dd" || name == "dt") {
      if (auto item = find_open({"dd", "dt"}, {"dl", "table", "td", "th"})) pop_to(*item);
    } else if (name == "td" || name == "th" || name == "tr") {
      if (auto row = find_open(name == "tr" ? Names{"tr"} : Names{"td", "th"}, {"table"})) pop_to(*row);
    } else if (name == "tbody" || name == "thead" || name == "tfoot") {
      if (auto section = find_open({"tbody", "thead", "tfoot"}, {"table"})) pop_to(*section);
    } else if (among(kHeadings, name) || name == "option" || name == "optgroup") {
      if (!open_.empty() && (among(kHeadings, open_.back().name) || open_.back().name == "option")) {
        pop_to(open_.size() - 1);
      }
    } else if (name == "a") {
      if (auto link = find_open({"a"}, kMarkers)) erase(*link);
    }
  }

  // The nearest open element named in `names`, looking down the stack no
  // further than the first of `boundaries` that is not itself wanted.
  std::optional<std::size_t> find_open(Names names, Names boundaries) const {
    if (std::none_of(names.begin(), names.end(), [this](std::string_view name) { return is_open(name); })) {
      return std::nullopt;
    }
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (among(names, open_[i].name)) return i;
      if (among(boundaries, open_[i].name)) return std::nullopt;
    }
    return std::nullopt;
  }

  // Closes the element at `index` and everything above it; the formatting
  // elements among them stay counted, because the parser reopens them (no
  // more than three alike, as it remembers no more).
  void pop_to(std::size_t index) {
    std::vector<Open> reopened;
    bool marker = false;
    for (std::size_t i = index; i < open_.size(); ++i) {
      if (among(kMarkers, open_[i].name)) marker = true;
    }
    if (!marker) {
      std::unordered_map<std::string_view, int> alike;
      for (std::size_t i = index; i-- > 0 && !among(kMarkers, open_[i].name);) {
        if (!open_[i].key.empty()) ++alike[open_[i].key];
      }
      for (std::size_t i = index + 1; i < open_.size(); ++i) {
        if (!open_[i].key.empty() && ++alike[open_[i].key] <= 3) reopened.push_back(std::move(open_[i]));
      }
    }
    while (open_.size() > index) pop();
    for (Open& open : reopened) push(std::move(open));
  }

  bool is_open(std::string_view name) const {
    const auto found = open_count_.find(name);
    return found != open_count_.end() && found->second > 0;
  }

  void push(Open open) {
    ++open_count_[open.name];
    open_.push_back(std::move(open));
  }

  void pop() { erase(open_.size() - 1); }

  void erase(std::size_t index) {
    --open_count_[open_[index].name];
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
  }

  void skip_raw_text(std::string_view name) {
    std::size_t from = at_;
    while (true) {
      const std::size_t close = html_.find("</", from);
      if (close == std::string_view::npos) { at_ = html_.size(); return; }
      const std::size_t after = close + 2 + name.size();
      if (ascii_lower(html_.substr(close + 2, name.size())) == name &&
          (after >= html_.size() || is_space(html_[after]) || html_[after] == '/' || html_[after] == '>')) {
        at_ = close;
        return;
      }
      from = close + 2;
    }
  }

  void end_piece() {
    const std::size_t here = changed_ ? out_.size() + (at_ - copied_) : at_;
    const std::size_t last = result_.piece_ends.empty() ? 0 : result_.piece_ends.back();
    if (here - last >= piece_bytes_ && at_ < html_.size()) result_.piece_ends.push_back(here);
  }

  // Leaves the tag between `begin` and `end` out of the copy.
  void drop(std::size_t begin, std::size_t end) {
    if (!changed_) {
      out_.reserve(html_.size());
      changed_ = true;
    }
    out_.append(html_.substr(copied_, begin - copied_));
    // A "<" written as text must not start a tag with what follows the gap.
    if (!out_.empty() && out_.back() == '<') {
      out_.back() = '&';
      out_ += "lt;";
    }
    copied_ = end;
  }

  std::string_view html_;
  std::size_t max_depth_;
  std::size_t piece_bytes_;
  ShallowHtml result_;
  std::size_t at_ = 0;
  std::vector<Open> open_;
  // How many elements of each name are open, so most searches end at once.
  std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> open_count_;
  std::unordered_map<std::string, std::size_t> dropped_;
  std::string out_;
  std::size_t copied_ = 0;
  bool changed_ = false;
};

}  // namespace

ShallowHtml limit_nesting(std::string_view html, std::size_t max_depth, std::size_t piece_bytes) {
  return NestingLimiter(html, max_depth, piece_bytes).run();
}

}  // namespace tovra
