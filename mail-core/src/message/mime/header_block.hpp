#pragma once
// A block of header lines read field by field, without building a message:
// what a summary of FETCHed header fields needs, at a fraction of the cost of
// the full parser. Values come out exactly as the full parser gives them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::mime {

struct HeaderField {
  std::string_view name;
  // As the message has it after the colon: still folded and encoded, its
  // line breaks included.
  std::string_view raw_value;
};

// The message or block without the continuation lines it starts with: they
// continue no field, and readers pass over them rather than reject the whole.
std::string_view without_leading_continuations(std::string_view block);

class HeaderBlock {
 public:
  // The fields of a block of "Name: value" lines and their continuation
  // lines, up to the first empty line; continuation lines before the first
  // field are passed over. None when the block holds anything else (a line
  // without a plain name, a NUL byte): the full parser then decides what such a block
  // means, as it always has.
  static std::optional<HeaderBlock> read(std::string_view block);

  const std::vector<HeaderField>& fields() const { return fields_; }

  // The last field of a name (ASCII case-insensitive), as written; none when
  // absent.
  std::optional<std::string> raw(std::string_view name) const;
  // The same value unfolded, with its encoded words decoded.
  std::optional<std::string> text(std::string_view name) const;

 private:
  std::vector<HeaderField> fields_;
};

}  // namespace tovra::mime
