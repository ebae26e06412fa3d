#include "sanitize/nesting_limit.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gumbo.h>

#include "common/text.hpp"

namespace tovra {
namespace {

using Names = std::initializer_list<std::string_view>;

bool among(Names names, std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); }

const Names kVoid = {"area",  "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr", "image",
                     "img",   "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
// Read as text up to their own end tag when they start as HTML elements.
const Names kRawText = {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"};
// The parser merges these into the elements it already has.
const Names kDocumentLevel = {"html", "head", "body"};
// A parser reopens these where text follows an end tag that closed them.
const Names kFormatting = {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"};
// These start a fresh list of formatting elements; their end forgets what was opened inside them.
const Names kMarkers = {"applet", "caption", "marquee", "object", "template", "td", "th"};
const Names kScopeBoundaries = {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"};
const Names kTableParts = {"table", "caption", "colgroup", "tbody", "thead", "tfoot", "tr", "td", "th"};
const Names kClosesParagraph = {
    "address", "article", "aside",  "blockquote", "center", "details", "dialog", "dir", "div", "dl",   "fieldset",
    "figcaption", "figure", "footer", "form",     "h1",     "h2",      "h3",     "h4",  "h5",  "h6",   "header",
    "hgroup",  "listing", "main",   "menu",       "nav",    "ol",      "p",      "pre", "section", "summary",
    "table",   "ul",      "li",     "dd",         "dt",     "plaintext"};
const Names kHeadings = {"h1", "h2", "h3", "h4", "h5", "h6"};
// Start tags before which the parser does not reopen formatting elements.
const Names kNoReopening = {
    "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl", "fieldset",
    "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "listing",
    "main", "menu", "nav", "ol", "p", "pre", "section", "summary", "table", "ul", "li", "dd", "dt", "hr",
    "frameset", "param", "source", "track", "caption", "col", "colgroup", "frame", "tbody", "td", "tfoot", "th",
    "thead", "tr", "rb", "rp", "rt", "rtc", "template"};
// End tags closed only when their element is in scope.
const Names kClosedInScope = {"address", "article", "aside",  "blockquote", "button",  "center", "details", "dialog",
                              "dir",     "div",     "dl",     "fieldset",   "figcaption", "figure", "footer", "header",
                              "hgroup",  "listing", "main",   "menu",       "nav",     "ol",     "pre",     "section",
                              "summary", "ul",      "dd",     "dt",         "applet",  "marquee", "object"};
// An end tag of any other element stops at one of these.
const Names kSpecial = {
    "address", "applet",  "area",    "article",  "aside",    "base",    "basefont", "bgsound", "blockquote", "body",
    "br",      "button",  "caption", "center",   "col",      "colgroup", "dd",      "details", "dir",      "div",
    "dl",      "dt",      "embed",   "fieldset", "figcaption", "figure", "footer",  "form",    "frame",    "frameset",
    "h1",      "h2",      "h3",      "h4",       "h5",       "h6",      "head",     "header",  "hgroup",   "hr",
    "html",    "iframe",  "img",     "input",    "keygen",   "li",      "link",     "listing", "main",     "marquee",
    "menu",    "meta",    "nav",     "noembed",  "noframes", "noscript", "object",  "ol",      "p",        "param",
    "plaintext", "pre",   "script",  "section",  "select",   "source",  "style",    "summary", "table",    "tbody",
    "td",      "template", "textarea", "tfoot",  "th",       "thead",   "title",    "tr",      "track",    "ul",
    "wbr",     "xmp"};
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct Attribute {
  std::string_view name;
  std::string_view value;  // as written, without its quotes
  std::string_view written;  // the whole of it as written, name to value's end
};

struct Tag {
  std::string name;
  std::vector<Attribute> attributes;
  std::size_t end = 0;  // just past the closing ">"
  bool self_closing = false;

  const Attribute* attribute(std::string_view wanted) const {
    for (const Attribute& a : attributes) {
      if (ascii_lower(a.name) == wanted) return &a;
    }
    return nullptr;
  }
};

enum class Space { html, svg, math };

struct Open {
  std::string name;  // lower case
  Space space = Space::html;
  bool html_integration = false;  // foreign, but what starts in it is HTML again
  bool text_integration = false;  // MathML text: HTML start tags and text in it
  bool columns_template = false;  // a template whose content began with col: it takes nothing else
  bool table_template = false;    // a template whose content began with a part of a table
  std::uint64_t formatting = 0;   // its entry in the list of formatting elements, or 0
};

// One entry of the parser's list of formatting elements; id 0 is a marker.
struct Formatting {
  std::uint64_t id = 0;
  std::string name;
  std::string key;    // the tag as written: copies alike are remembered three times at most
  bool open = false;  // its element is on the stack; else the parser reopens it
};

class NestingLimiter {
 public:
  NestingLimiter(std::string_view html, std::size_t max_depth, std::size_t piece_bytes, std::size_t max_reopened)
      : html_(html), max_depth_(max_depth), piece_bytes_(piece_bytes), max_reopened_(max_reopened) {}

  ShallowHtml run() {
    while (at_ < html_.size() && result_.reopened <= max_reopened_) {
      const std::size_t lt = html_.find('<', at_);
      if (lt == std::string_view::npos) break;
      // Text, white space too, reopens the formatting elements; the text of
      // a raw-text element is its own.
      if (lt > at_ && !after_raw_text_) reconstruct();
      after_raw_text_ = false;
      at_ = lt;
      markup();
      if (narrowed_) {
        const Narrowed narrowed = std::move(*narrowed_);
        narrowed_.reset();
        drop(narrowed.begin, narrowed.end);
        out_ += narrowed.written;
      }
      if (open_.empty() && formatting_.empty()) end_piece();
    }
    if (changed_) {
      out_.append(html_.substr(copied_));
      result_.rewritten = std::move(out_);
    }
    return std::move(result_);
  }

 private:
  char peek(std::size_t i) const { return i < html_.size() ? html_[i] : '\0'; }

  const Open* current() const { return open_.empty() ? nullptr : &open_.back(); }

  // The parser reads CDATA sections only while its current node is SVG or MathML.
  bool in_foreign() const { return current() != nullptr && current()->space != Space::html; }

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
    if (in_foreign() && html_.substr(at_, 9) == "<![CDATA[") {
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
    while (i < html_.size()) {
      const char c = html_[i];
      if (is_space(c)) { ++i; continue; }
      if (c == '>') {
        tag.end = i + 1;
        return tag;
      }
      if (c == '/') {
        tag.self_closing = peek(++i) == '>';
        continue;
      }
      const std::size_t name_begin = i++;  // an attribute name may start with "="
      while (i < html_.size() && !is_space(html_[i]) && html_[i] != '/' && html_[i] != '>' && html_[i] != '=') ++i;
      Attribute attribute{html_.substr(name_begin, i - name_begin), {}, html_.substr(name_begin, i - name_begin)};
      while (i < html_.size() && is_space(html_[i])) ++i;
      if (peek(i) != '=') {
        tag.attributes.push_back(attribute);
        continue;
      }
      ++i;
      while (i < html_.size() && is_space(html_[i])) ++i;
      const char quote = peek(i);
      if (quote == '"' || quote == '\'') {
        const std::size_t close = html_.find(quote, i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        attribute.value = html_.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        const std::size_t value_begin = i;
        while (i < html_.size() && !is_space(html_[i]) && html_[i] != '>') ++i;
        attribute.value = html_.substr(value_begin, i - value_begin);
      }
      attribute.written = html_.substr(name_begin, i - name_begin);
      tag.attributes.push_back(attribute);
    }
    return std::nullopt;
  }

  // Reads the tag and moves past it. A tag with too many attributes is
  // written again with the first of them only, once it is known to stay.
  std::optional<Tag> take_tag(std::size_t name_at) {
    std::optional<Tag> tag = read_tag(name_at);
    at_ = tag ? tag->end : html_.size();
    if (tag) narrow(name_at, *tag);
    return tag;
  }

  // gumbo compares each attribute of a tag with all before it: the first
  // kMaxAttributes stay and the rest are left out. Repeats count too: with
  // its error list off, gumbo glues a repeated name to the next one, so they
  // are not the names it drops.
  void narrow(std::size_t name_at, Tag& tag) {
    if (tag.attributes.size() <= kMaxAttributes) return;
    tag.attributes.resize(kMaxAttributes);
    const std::size_t begin = html_[name_at - 1] == '/' ? name_at - 2 : name_at - 1;
    std::string written(html_.substr(begin, name_at - begin));
    written += tag.name;
    for (const Attribute& attribute : tag.attributes) {
      written += ' ';
      written += attribute.written;
    }
    written += tag.self_closing ? " />" : ">";
    narrowed_ = Narrowed{begin, tag.end, std::move(written)};
  }

  // Whether the parser treats this start tag by its SVG and MathML rules.
  bool foreign_rules_for(std::string_view name) const {
    const Open* node = current();
    if (node == nullptr || node->space == Space::html || node->html_integration) return false;
    if (node->text_integration && name != "mglyph" && name != "malignmark") return false;
    if (node->space == Space::math && node->name == "annotation-xml" && name == "svg") return false;
    return true;
  }

  void start_tag() {
    const std::size_t begin = at_;
    const std::optional<Tag> tag = take_tag(at_ + 1);
    if (!tag) return;
    if (foreign_rules_for(tag->name)) return foreign_start_tag(begin, *tag);
    html_start_tag(begin, *tag);
  }

  // Parsing a fragment, gumbo keeps every start tag in SVG or MathML content
  // foreign, also those (p, div, b, ...) that end such content in a document.
  void foreign_start_tag(std::size_t begin, const Tag& tag) {
    if (tag.self_closing) return;
    push_limited(begin, tag, foreign_element(tag, current()->space));
  }

  static Open foreign_element(const Tag& tag, Space space) {
    Open open{tag.name, space};
    if (space == Space::svg) open.html_integration = among({"foreignobject", "desc", "title"}, tag.name);
    if (space == Space::math) open.text_integration = among({"mi", "mo", "mn", "ms", "mtext"}, tag.name);
    if (space == Space::math && tag.name == "annotation-xml") {
      const Attribute* encoding = tag.attribute("encoding");
      const std::string value = encoding != nullptr ? ascii_lower(encoding->value) : std::string();
      open.html_integration = value == "text/html" || value == "application/xhtml+xml";
    }
    return open;
  }

  void html_start_tag(std::size_t begin, const Tag& tag) {
    const std::string& name = tag.name;
    if (const Open* node = current(); node != nullptr && node->name == "template" && node->space == Space::html) {
      // The first start tag in a template decides how it reads the rest.
      Open& templ = open_.back();
      if (template_fresh_) {
        templ.columns_template = name == "col";
        templ.table_template = among(kTableParts, name) && name != "table";
      }
      template_fresh_ = false;
      if (templ.columns_template && name != "template") return;  // the parser ignores them, raw text included
    }
    if (in_select() && !select_start_tag(name)) return;
    if (among(kDocumentLevel, name)) return;
    if (among(kVoid, name)) {
      if (among({"area", "br", "embed", "img", "image", "input", "keygen", "wbr"}, name)) reconstruct();
      return;
    }
    if (name == "svg" || name == "math") {
      reconstruct();
      if (!tag.self_closing) push_limited(begin, tag, Open{name, name == "svg" ? Space::svg : Space::math});
      return;
    }
    if (name == "plaintext") { at_ = html_.size(); return; }
    if (among(kRawText, name)) {
      if (name == "xmp") reconstruct();
      return skip_raw_text(name);
    }
    // Parts of a table outside any table are ignored.
    if (among(kTableParts, name) && name != "table" && !in_table()) return;
    close_implied(name);
    if (!among(kNoReopening, name)) reconstruct();
    if (among(kFormatting, name)) return formatting_start_tag(begin, tag);
    if (!push_limited(begin, tag, Open{name})) return;
    if (among(kMarkers, name)) formatting_.push_back({});
    if (name == "template") template_fresh_ = true;
  }

  // Whether the parser reads the parts of a table here: inside a table, or
  // in a template whose content began as one.
  bool in_table() const {
    if (!is_open("table") && !is_open("template")) return false;
    for (std::size_t i = open_.size(); i-- > 0;) {
      const Open& open = open_[i];
      if (open.space != Space::html) continue;
      if (open.name == "table") return true;
      if (open.name == "template") return open.table_template;
    }
    return false;
  }

  // Whether the parser reads in a select: only options lie above it.
  bool in_select() const {
    if (!is_open("select")) return false;
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i].space != Space::html) return false;
      if (open_[i].name == "select") return true;
      if (open_[i].name != "option" && open_[i].name != "optgroup") return false;
    }
    return false;
  }

  // In a select inside a table, the end tag of a part of the table that is
  // open ends the select, and then its part; true when it does.
  bool ends_select_in_table(const std::string& name) {
    if (!among(kTableParts, name) || name == "colgroup" || !in_table()) return false;
    if (!find_open({name}, name == "table" ? Names{"html", "template"} : Names{"table", "html", "template"})) {
      return false;
    }
    if (auto select = find_open({"select"}, {"template"})) pop_to(*select);
    return true;
  }

  // Inside a select the parser takes options and little else; the rest of
  // the start tags are ignored. False when this one goes no further.
  bool select_start_tag(std::string_view name) {
    const auto close_select = [this] {
      if (auto select = find_open({"select"}, {"template"})) pop_to(*select);
    };
    if (name == "select") {
      close_select();
      return false;
    }
    // gumbo reads a select in a template of table parts as one in a table.
    if (among({"input", "keygen", "textarea"}, name) || (among(kTableParts, name) && in_table())) {
      close_select();
      return true;
    }
    return among({"option", "optgroup", "script", "template"}, name);
  }

  void formatting_start_tag(std::size_t begin, const Tag& tag) {
    if (tag.name == "a") {
      // A link inside a link ends the first one.
      for (std::size_t i = formatting_.size(); i-- > 0 && formatting_[i].id != 0;) {
        if (formatting_[i].name == "a") {
          forget_formatting(formatting_[i].id);
          break;
        }
      }
    }
    if (formatting_open_ + formatting_pending() >= kMaxOpenFormatting) {
      drop(begin, tag.end);
      ++dropped_[tag.name];
      return;
    }
    Open open{tag.name};
    open.formatting = next_id_++;
    if (!push_limited(begin, tag, open)) return;
    std::string key = narrowed_ && narrowed_->begin == begin ? narrowed_->written
                                                             : std::string(html_.substr(begin, tag.end - begin));
    // The parser remembers no more than three alike since the last marker.
    std::size_t alike = 0;
    std::size_t earliest = formatting_.size();
    for (std::size_t i = formatting_.size(); i-- > 0 && formatting_[i].id != 0;) {
      if (formatting_[i].key == key) {
        ++alike;
        earliest = i;
      }
    }
    if (alike >= 3) forget_entry(earliest);
    formatting_.push_back({open.formatting, tag.name, std::move(key), true});
  }

  // Remembered formatting elements the parser will open again.
  std::size_t formatting_pending() const {
    return static_cast<std::size_t>(
        std::count_if(formatting_.begin(), formatting_.end(), [](const Formatting& f) { return f.id != 0 && !f.open; }));
  }

  // Drops the entry from the list (the element stays open, not reopened).
  void forget_entry(std::size_t index) {
    const std::uint64_t id = formatting_[index].id;
    formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(index));
    for (Open& open : open_) {
      if (open.formatting == id) open.formatting = 0;
    }
  }

  // The parser puts the formatting elements it remembers since the last
  // marker back on the stack where they are missing.
  void reconstruct() {
    std::size_t first = formatting_.size();
    while (first > 0 && formatting_[first - 1].id != 0) --first;
    for (std::size_t i = first; i < formatting_.size(); ++i) {
      Formatting& entry = formatting_[i];
      if (entry.open) continue;
      entry.open = true;
      ++result_.reopened;
      Open open{entry.name};
      open.formatting = entry.id;
      push(std::move(open));
    }
  }

  // Drops the entry and closes its element.
  void forget_formatting(std::uint64_t id) {
    for (std::size_t i = formatting_.size(); i-- > 0;) {
      if (formatting_[i].id == id) {
        formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i].formatting == id) {
        erase(i);
        break;
      }
    }
  }

  // Pushes the element, or leaves its tag out when the stack is full.
  bool push_limited(std::size_t begin, const Tag& tag, Open open) {
    if (open_.size() >= max_depth_) {
      drop(begin, tag.end);
      ++dropped_[tag.name];
      return false;
    }
    push(std::move(open));
    return true;
  }

  void end_tag() {
    const std::size_t begin = at_;
    const std::optional<Tag> tag = take_tag(at_ + 2);
    if (!tag) return;
    const std::string& name = tag->name;
    // An end tag of body does nothing in a fragment but end it for a moment,
    // and with SVG or MathML open it can trip an assertion in gumbo that
    // ends the whole program.
    if (name == "body" && (is_open("svg") || is_open("math"))) return drop(begin, tag->end);
    // The end tag that ends raw text always stays: without it the parser
    // would read on as text what this scan reads as markup. The parser pops
    // the raw-text element it ends, which this scan never pushed, and nothing
    // else, even in SVG or MathML content.
    if (begin == raw_text_end_) return;
    if (auto dropped = dropped_.find(name); dropped != dropped_.end() && dropped->second > 0) {
      --dropped->second;
      drop(begin, tag->end);
      return;
    }
    if (in_foreign()) return foreign_end_tag(name);
    html_end_tag(name);
  }

  // SVG and MathML end tags close the nearest foreign element of their name;
  // reaching an HTML element first, the HTML rules decide.
  void foreign_end_tag(const std::string& name) {
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i].space == Space::html) return html_end_tag(name);
      if (open_[i].name == name) {
        while (open_.size() > i) pop();
        return;
      }
    }
  }

  void html_end_tag(const std::string& name) {
    if (const Open* node = current(); node != nullptr && node->columns_template && name != "template") return;
    if (in_select() && !among({"option", "optgroup", "select", "template"}, name) && !ends_select_in_table(name)) {
      return;
    }
    std::optional<std::size_t> found;
    if (name == "table" || among(kTableParts, name)) {
      found = find_open({name}, name == "table" ? Names{"html", "template"} : Names{"table", "html", "template"});
    } else if (name == "p") {
      found = find_in_scope({"p"}, {"button"});
    } else if (name == "li") {
      found = find_in_scope({"li"}, {"ol", "ul"});
    } else if (among(kHeadings, name)) {
      found = find_in_scope(kHeadings, {});
    } else if (name == "template") {
      found = find_open({"template"}, {});  // wherever it is on the stack
    } else if (name == "form") {
      // The form alone closes; what was opened inside it stays open.
      if (auto form = find_in_scope({"form"}, {})) erase(*form);
      return;
    } else if (among({"applet", "marquee", "object"}, name)) {
      // gumbo looks for these in table scope: only html, table and template
      // stop it, not the other boundaries nor SVG or MathML elements.
      found = find_open({name}, {"html", "table", "template"});
    } else if (among(kClosedInScope, name)) {
      found = find_in_scope({name}, {});
    } else if (among(kFormatting, name) && formatting_end_tag(name)) {
      return;
    } else {
      found = any_other_end_tag(name);
    }
    if (found) pop_to(*found);
  }

  // The parser's adoption of a formatting end tag, as far as the stack goes:
  // the element is closed and forgotten, the elements inside it stay open.
  // False when no such element is remembered: then it ends like any other.
  bool formatting_end_tag(std::string_view name) {
    for (std::size_t i = formatting_.size(); i-- > 0 && formatting_[i].id != 0;) {
      const std::uint64_t id = formatting_[i].id;
      if (formatting_[i].name != name) continue;
      if (!formatting_[i].open) {
        formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
      for (std::size_t at = open_.size(); at-- > 0;) {
        if (open_[at].formatting == id) {
          close_formatting(at);
          formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(i));
          return true;
        }
        if (is_scope_boundary(open_[at])) return true;  // out of scope: the parser ignores it
      }
      formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
    return false;
  }

  // Closes the formatting element at `at` as the parser's adoption does:
  // with no special element above it, everything above it closes too; with
  // some, those stay open and what lies above the last of them closes.
  void close_formatting(std::size_t at) {
    std::size_t specials = 0;
    std::size_t last_special = at;
    for (std::size_t i = at + 1; i < open_.size(); ++i) {
      if (is_special(open_[i])) {
        ++specials;
        last_special = i;
      }
    }
    if (specials == 0) return pop_to(at);
    // The parser takes one round for each special element and a last one to
    // close the rest, eight rounds at most.
    if (specials < 8) {
      while (open_.size() > last_special + 1) pop();
    }
    erase(at);
  }

  // An end tag of an element without rules of its own closes the nearest
  // such element, unless one of the special elements lies before it.
  // gumbo tells elements apart by its list of tags: to it, an element it
  // does not know matches the end tag of any other name it does not know.
  std::optional<std::size_t> any_other_end_tag(const std::string& name) const {
    const bool unknown = is_unknown_tag(name);
    if (unknown ? unknown_open_ == 0 : !is_open(name)) return std::nullopt;
    for (std::size_t i = open_.size(); i-- > 0;) {
      const Open& open = open_[i];
      if (open.space == Space::html && (unknown ? is_unknown_tag(open.name) : open.name == name)) return i;
      if (is_special(open)) return std::nullopt;
    }
    return std::nullopt;
  }

  static bool is_unknown_tag(const std::string& name) { return gumbo_tag_enum(name.c_str()) == GUMBO_TAG_UNKNOWN; }

  static bool is_scope_boundary(const Open& open) {
    switch (open.space) {
      case Space::html: return among(kScopeBoundaries, open.name);
      case Space::svg: return among({"foreignobject", "desc", "title"}, open.name);
      case Space::math: return among({"mi", "mo", "mn", "ms", "mtext", "annotation-xml"}, open.name);
    }
    return false;
  }

  static bool is_special(const Open& open) {
    return open.space == Space::html ? among(kSpecial, open.name) : is_scope_boundary(open);
  }

  // The nearest open HTML element named in `names` that is in scope: no
  // scope boundary, nor one of `also_bounding`, lies above it.
  std::optional<std::size_t> find_in_scope(Names names, Names also_bounding) const {
    if (std::none_of(names.begin(), names.end(), [this](std::string_view name) { return is_open(name); })) {
      return std::nullopt;
    }
    for (std::size_t i = open_.size(); i-- > 0;) {
      const Open& open = open_[i];
      if (open.space == Space::html && among(names, open.name)) return i;
      if (is_scope_boundary(open) || (open.space == Space::html && among(also_bounding, open.name))) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // Elements a parser closes when this one starts.
  void close_implied(std::string_view name) {
    if (among(kClosesParagraph, name)) {
      if (auto p = find_in_scope({"p"}, {"button"})) pop_to(*p);
    }
    if (name == "li") {
      if (auto li = find_list_item({"li"})) pop_to(*li);
    } else if (name == "dd" || name == "dt") {
      if (auto item = find_list_item({"dd", "dt"})) pop_to(*item);
    } else if (name == "table") {
      // A table that starts where the parser reads a table (not in a cell
      // or a caption) ends the one open, whatever was fostered out of it.
      auto holder = find_open({"table", "td", "th", "caption", "template"}, {});
      if (holder && open_[*holder].name == "table") pop_to(*holder);
    } else if (among(kTableParts, name)) {
      // The parser clears the stack back to the part that holds this one:
      // an open cell, a block fostered out of the table, SVG in it, all close.
      std::optional<std::size_t> holder;
      if (name == "td" || name == "th") {
        holder = find_open({"tr", "table", "template"}, {});
      } else if (name == "tr") {
        holder = find_open({"tbody", "thead", "tfoot", "table", "template"}, {});
      } else {
        holder = find_open({"table", "template"}, {});
      }
      if (holder) pop_to(*holder + 1);
    } else if (among(kHeadings, name) || name == "option" || name == "optgroup") {
      if (!open_.empty() && (among(kHeadings, open_.back().name) || open_.back().name == "option")) {
        pop_to(open_.size() - 1);
      }
    }
  }

  // The list item a new one closes: the nearest, unless a special element
  // other than address, div or p lies above it.
  std::optional<std::size_t> find_list_item(Names names) const {
    if (std::none_of(names.begin(), names.end(), [this](std::string_view name) { return is_open(name); })) {
      return std::nullopt;
    }
    for (std::size_t i = open_.size(); i-- > 0;) {
      const Open& open = open_[i];
      if (open.space == Space::html && among(names, open.name)) return i;
      if (is_special(open) && !(open.space == Space::html && among({"address", "div", "p"}, open.name))) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // The nearest open HTML element named in `names`, looking down the stack
  // no further than the first of `boundaries` that is not itself wanted.
  std::optional<std::size_t> find_open(Names names, Names boundaries) const {
    if (std::none_of(names.begin(), names.end(), [this](std::string_view name) { return is_open(name); })) {
      return std::nullopt;
    }
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i].space != Space::html) continue;
      if (among(names, open_[i].name)) return i;
      if (among(boundaries, open_[i].name)) return std::nullopt;
    }
    return std::nullopt;
  }

  // Closes the element at `index` and everything above it.
  void pop_to(std::size_t index) {
    while (open_.size() > index) pop();
  }

  bool is_open(std::string_view name) const {
    const auto found = open_count_.find(name);
    return found != open_count_.end() && found->second > 0;
  }

  static bool is_formatting(const Open& open) { return open.space == Space::html && among(kFormatting, open.name); }

  void push(Open open) {
    if (is_formatting(open)) ++formatting_open_;
    if (open.space == Space::html && is_unknown_tag(open.name)) ++unknown_open_;
    ++open_count_[open.name];
    open_.push_back(std::move(open));
  }

  void pop() { erase(open_.size() - 1); }

  void erase(std::size_t index) {
    const Open& open = open_[index];
    if (is_formatting(open)) --formatting_open_;
    if (open.space == Space::html && is_unknown_tag(open.name)) --unknown_open_;
    --open_count_[open.name];
    if (open.formatting != 0) {
      for (Formatting& entry : formatting_) {
        if (entry.id == open.formatting) entry.open = false;
      }
    }
    // The end of a cell, caption or template forgets the formatting opened in it.
    if (open.space == Space::html && among(kMarkers, open.name)) {
      while (!formatting_.empty() && formatting_.back().id != 0) formatting_.pop_back();
      if (!formatting_.empty()) formatting_.pop_back();
    }
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
  }

  // Whether an end tag of `name` starts at `at` ("</name" then a blank, "/" or ">").
  bool ends_raw_text(std::size_t at, std::string_view name) const {
    const std::size_t after = at + 2 + name.size();
    return html_.substr(at, 2) == "</" && ascii_lower(html_.substr(at + 2, name.size())) == name &&
           (after >= html_.size() || is_space(html_[after]) || html_[after] == '/' || html_[after] == '>');
  }

  // Whether "<script" (or "</script") followed by a blank, "/" or ">" starts at `at`.
  bool script_tag_at(std::size_t at) const {
    const std::size_t name = at + (peek(at + 1) == '/' ? 2 : 1);
    const char after = peek(name + 6);
    return ascii_lower(html_.substr(name, 6)) == "script" && (is_space(after) || after == '/' || after == '>');
  }

  // A script ends at its end tag, except inside "<!--" ... "-->" after a
  // "<script" of its own, where the tokenizer reads "</script>" as text.
  std::size_t script_end() const {
    enum class State { data, escaped, double_escaped } state = State::data;
    for (std::size_t i = at_; i < html_.size(); ++i) {
      const char c = html_[i];
      if (state == State::data) {
        if (html_.substr(i, 4) == "<!--") {
          state = State::escaped;
          ++i;  // its "--" may be the one of "-->" already
        } else if (ends_raw_text(i, "script")) {
          return i;
        }
      } else if (html_.substr(i, 3) == "-->") {
        state = State::data;
        i += 2;
      } else if (c == '<' && state == State::escaped) {
        if (ends_raw_text(i, "script")) return i;
        if (script_tag_at(i)) state = State::double_escaped;
      } else if (c == '<' && state == State::double_escaped && peek(i + 1) == '/' && script_tag_at(i)) {
        state = State::escaped;
      }
    }
    return html_.size();
  }

  void skip_raw_text(std::string_view name) {
    after_raw_text_ = true;
    skip_to_raw_text_end(name);
    raw_text_end_ = at_;
  }

  void skip_to_raw_text_end(std::string_view name) {
    if (name == "script") {
      at_ = script_end();
      return;
    }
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
    if (narrowed_ && narrowed_->begin == begin) narrowed_.reset();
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
  std::size_t max_reopened_;
  ShallowHtml result_;
  std::size_t at_ = 0;
  std::vector<Open> open_;
  // The parser's list of formatting elements to reopen, with its markers.
  std::vector<Formatting> formatting_;
  std::uint64_t next_id_ = 1;
  std::size_t formatting_open_ = 0;
  std::size_t unknown_open_ = 0;  // HTML elements gumbo has no tag for
  bool template_fresh_ = false;  // no start tag yet in the newest template
  bool after_raw_text_ = false;
  std::size_t raw_text_end_ = std::string_view::npos;  // where the newest raw text's end tag starts
  // How many elements of each name are open, so most searches end at once.
  std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> open_count_;
  std::unordered_map<std::string, std::size_t> dropped_;
  struct Narrowed {
    std::size_t begin;
    std::size_t end;
    std::string written;
  };
  // The tag just read, to be written with fewer attributes unless it is dropped.
  std::optional<Narrowed> narrowed_;
  std::string out_;
  std::size_t copied_ = 0;
  bool changed_ = false;
};

}  // namespace

bool is_formatting_element(std::string_view name) { return among(kFormatting, name); }

ShallowHtml limit_nesting(std::string_view html, std::size_t max_depth, std::size_t piece_bytes,
                          std::size_t max_reopened) {
  return NestingLimiter(html, max_depth, piece_bytes, max_reopened).run();
}

}  // namespace tovra
