/*
 * Reads iCalendar text in two steps: unfold_ical joins continued lines, then parse_ical splits the
 * result into lines and builds the component tree. A content line is consumed from the left, each
 * helper removing what it read from the view it was given. Components still open sit on a stack,
 * and a finished one moves into its parent or into the top-level list. The first error ends the
 * parse without a partial result.
 */
#include "calendar/ical_parser.hpp"

#include "common/text.hpp"

namespace tovra {
namespace {

// Counts components open at the same time: with 16 open, another BEGIN fails. This also bounds the
// recursion when the nested components are destroyed.
constexpr std::size_t kMaxDepth = 16;

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Changes ASCII letters only, so the bytes of UTF-8 text pass through and the result does not
// depend on the locale.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// Reads a name at the start of rest; empty when there is none.
std::string_view take_name(std::string_view& rest) {
  std::size_t n = 0;
  while (n < rest.size() && is_name_char(rest[n])) ++n;
  std::string_view name = rest.substr(0, n);
  rest.remove_prefix(n);
  return name;
}

bool is_control(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20 without
  // this cast.
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7F;
}

// One parameter value: a quoted string or paramtext, at the start of rest.
Result<std::string> take_parameter_value(std::string_view& rest, std::string_view line) {
  if (!rest.empty() && rest.front() == '"') {
    // Between the quotes ";", ":" and "," are plain text, so "a,b:c" is one value. The search
    // starts at 1 to pass the opening quote.
    std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return fail("unclosed quoted parameter value in \"" + std::string(line) + "\"");
    std::string value(rest.substr(1, close - 1));
    rest.remove_prefix(close + 1);
    return value;
  }
  // The character that stops the scan stays in rest for the caller to judge. The value may be
  // empty, as in "X=:".
  std::size_t n = 0;
  while (n < rest.size() && rest[n] != ';' && rest[n] != ':' && rest[n] != ',' && rest[n] != '"' &&
         !is_control(rest[n])) {
    ++n;
  }
  std::string value(rest.substr(0, n));
  rest.remove_prefix(n);
  return value;
}

std::string shown(std::string_view line) {
  constexpr std::size_t kShown = 60;
  return "\"" + std::string(line.substr(0, kShown)) + (line.size() > kShown ? "…\"" : "\"");
}

}  // namespace

// The pointer leads into this property's own vector, so it must not outlive the property or a
// change to its parameters.
const IcalParameter* IcalProperty::parameter(std::string_view wanted) const {
  for (const IcalParameter& p : parameters) {
    if (p.name == wanted) return &p;
  }
  return nullptr;
}

const IcalProperty* IcalComponent::property(std::string_view wanted) const {
  for (const IcalProperty& p : properties) {
    if (p.name == wanted) return &p;
  }
  return nullptr;
}

std::string unfold_ical(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::size_t break_length = 0;
    if (c == '\n') break_length = 1;
    else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') break_length = 2;
    // A break with no blank after it, or at the very end of the text, is kept as a line end.
    // "SUM", CR LF, a space and "MARY" become "SUMMARY".
    if (break_length != 0 && i + break_length < text.size() &&
        (text[i + break_length] == ' ' || text[i + break_length] == '\t')) {
      i += break_length;  // the break and the one blank after it
      continue;
    }
    out += c;
  }
  return out;
}

// For example "dtstart;tzid=Europe/Paris:20240101T090000" gives the name DTSTART, a parameter TZID
// with the value Europe/Paris, and the text after the colon as value. Colons further on belong to
// the value.
Result<IcalProperty> parse_content_line(std::string_view line) {
  std::string_view rest = line;
  IcalProperty property;
  std::string_view name = take_name(rest);
  if (name.empty()) return fail("not an iCalendar line: " + shown(line));
  property.name = upper(name);
  while (!rest.empty() && rest.front() == ';') {
    rest.remove_prefix(1);
    std::string_view parameter_name = take_name(rest);
    if (parameter_name.empty() || rest.empty() || rest.front() != '=') {
      return fail("bad parameter in iCalendar line " + shown(line));
    }
    rest.remove_prefix(1);
    IcalParameter parameter{upper(parameter_name), {}};
    // The body runs at least once, so a stored parameter has at least one value, perhaps an empty
    // one. "MEMBER=a,b" gives two.
    while (true) {
      auto value = take_parameter_value(rest, line);
      if (!value) return std::move(value).take_error();
      parameter.values.push_back(std::move(value).value());
      if (rest.empty() || rest.front() != ',') break;
      rest.remove_prefix(1);
    }
    property.parameters.push_back(std::move(parameter));
  }
  // Also catches whatever stopped the last parameter value without being a separator, such as text
  // right after a closing quote.
  if (rest.empty() || rest.front() != ':') return fail("not an iCalendar line: " + shown(line));
  rest.remove_prefix(1);
  property.value = std::string(rest);
  return property;
}

Result<std::vector<IcalComponent>> parse_ical(std::string_view unfolded) {
  std::vector<IcalComponent> top;
  std::vector<IcalComponent> open;  // innermost last
  for (std::string_view line : split_lines(unfolded)) {
    if (is_blank(line)) continue;
    auto parsed = parse_content_line(line);
    if (!parsed) return std::move(parsed).take_error();
    IcalProperty property = std::move(parsed).value();
    if (property.name == "BEGIN") {
      std::string name = upper(trim(property.value));
      if (name.empty()) return fail("BEGIN without a component name");
      if (open.size() >= kMaxDepth) return fail("iCalendar components nested too deep");
      open.push_back(IcalComponent{std::move(name), {}, {}});
    } else if (property.name == "END") {
      std::string name = upper(trim(property.value));
      // Both names are trimmed and in upper case, so "begin:vevent" is closed by "END:VEVENT".
      // Components must close in the reverse order of opening.
      if (open.empty() || open.back().name != name) {
        return fail("END:" + name + " does not close the open component");
      }
      // Moved out before pop_back destroys the element. Only after the pop is open.back() the
      // parent that receives it.
      IcalComponent done = std::move(open.back());
      open.pop_back();
      (open.empty() ? top : open.back().components).push_back(std::move(done));
    } else {
      if (open.empty()) return fail("iCalendar property outside any component: " + shown(line));
      open.back().properties.push_back(std::move(property));
    }
  }
  if (!open.empty()) return fail("the iCalendar component " + open.back().name + " is never closed");
  return top;
}

}  // namespace tovra
