#pragma once
// Where a browser surely ends a run of letters. A long word is given a place
// to break every kLongWordRun letters, and only white space, an element that
// is always laid out as a line break or a shown <wbr> starts the count
// afresh: elements that draw nothing (an area, a hidden line break, a block
// shown inline) or white space that is never laid out must not.

#include <string_view>

namespace tovra {

struct BreakFacts {
  // Its start and end always end the line, or always offer a place to break
  // it (<wbr>): a block or a break with nothing in its style or class that
  // could change that.
  bool breaks_line = false;
  // Its content may be left out of the layout: the letters on either side
  // of it may meet.
  bool may_hide = false;
  // Its content is laid out without breaking at white space.
  bool no_wrap = false;
};

// For a kept element with its attributes as written to the output.
BreakFacts break_facts(std::string_view element, std::string_view style, std::string_view class_names);

}  // namespace tovra
