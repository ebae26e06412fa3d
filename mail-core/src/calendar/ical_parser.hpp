#pragma once
// A small iCalendar (RFC 5545) content-line parser: unfolding, components
// and properties with their parameters. Values are kept exactly as written:
// nothing is expanded or resolved here; TEXT escapes are decoded where a value
// is read as text (ical_text.hpp).

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace tovra {

struct IcalParameter {
  std::string name;                 // upper case
  std::vector<std::string> values;  // quotes removed
};

struct IcalProperty {
  std::string name;  // upper case
  std::vector<IcalParameter> parameters;
  std::string value;  // everything after the colon, raw

  // The first parameter of that (upper-case) name, or null.
  const IcalParameter* parameter(std::string_view name) const;
};

struct IcalComponent {
  std::string name;  // upper case: VCALENDAR, VEVENT, VALARM...
  std::vector<IcalProperty> properties;
  std::vector<IcalComponent> components;

  // The first property of that (upper-case) name, or null.
  const IcalProperty* property(std::string_view name) const;
};

// Removes every line break (CR LF or a lone LF) that is followed by one space
// or tab, together with that space or tab.
std::string unfold_ical(std::string_view text);

// Parses unfolded text into its top-level components. Blank lines are
// skipped. A line that is not a content line, an END that does not close the
// open component, a property outside any component, a component left open or
// nested too deep makes the whole text unreadable.
Result<std::vector<IcalComponent>> parse_ical(std::string_view unfolded);

// Reads one content line: name *(";" param) ":" value.
Result<IcalProperty> parse_content_line(std::string_view line);

}  // namespace tovra
