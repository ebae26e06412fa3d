#pragma once
// Keeps hostile nesting away from the HTML parser. gumbo checks the whole
// stack of open elements for most start tags, so a message of N nested
// blocks costs N² steps, and it reopens every remembered formatting element
// wherever text follows a block, so a few hundred of them turn each short
// paragraph into hundreds of elements. One pass over the tags follows the
// parser's stack, its list of formatting elements and the places where it
// reads CDATA or raw text, and drops the start and end tags of elements past
// the limits; their text stays where it was. A tag with more attributes than
// kMaxAttributes is written again with the first of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// Elements kept nested; anything deeper is shown flat. Browsers stop nesting
// at a few hundred levels themselves.
inline constexpr std::size_t kMaxNestingDepth = 256;

// Formatting elements (b, i, font, a, ...) the parser may hold open and
// reopen at once; further ones are left out.
inline constexpr std::size_t kMaxOpenFormatting = 12;

// Attributes of one element passed to the parser, which compares each with
// all before it; further ones are left out. Real markup uses a dozen at most.
inline constexpr std::size_t kMaxAttributes = 64;

// A long message is parsed a piece at a time where it can be: a parsed tree
// takes many times the memory of its text.
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// One of the elements a parser reopens: a, b, font, i, ...
bool is_formatting_element(std::string_view name);

struct ShallowHtml {
  // The HTML with the tags past the limits removed, or nothing when every
  // tag stays (then the original text is used as it is, without a copy).
  std::optional<std::string> rewritten;
  // Offsets into that text, at least piece_bytes apart, between tags where
  // no element is open: the pieces between them parse on their own as they
  // would in one.
  std::vector<std::size_t> piece_ends;
  // Formatting elements the parser makes again where text follows their
  // end, as counted: each is markup the message did not spell out.
  std::size_t reopened = 0;
};

// The depth is an estimate that errs on the deep side: elements a parser
// would close on its own (p, li, td, ...) are closed, formatting elements are
// kept open as a parser reopens them.
// The scan stops once more than `max_reopened` elements are reopened: the
// caller will not parse such markup.
ShallowHtml limit_nesting(std::string_view html, std::size_t max_depth = kMaxNestingDepth,
                          std::size_t piece_bytes = kPieceBytes, std::size_t max_reopened = SIZE_MAX);

}  // namespace tovra
