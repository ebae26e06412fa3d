#pragma once
// Parses HTML as the content of a body element with gumbo. The parser's
// memory is tracked by this object and freed in one sweep, because gumbo's
// own clean-up recurses once per nesting level and a hostile message can nest
// deeply enough to exhaust the stack.

#include <gumbo.h>

#include <string>
#include <string_view>

namespace tovra {

class GumboFragment {
 public:
  explicit GumboFragment(std::string_view html);
  ~GumboFragment();
  GumboFragment(const GumboFragment&) = delete;
  GumboFragment& operator=(const GumboFragment&) = delete;

  // The html element whose children are the parsed nodes.
  const GumboNode& root() const { return *output_->root; }

 private:
  struct Allocation;
  static void* allocate(void* self, std::size_t size);
  static void deallocate(void* self, void* pointer);

  Allocation* newest_ = nullptr;
  GumboOutput* output_ = nullptr;
};

// The lower-case name of an element, also of one gumbo does not know.
std::string element_name(const GumboElement& element);

}  // namespace tovra
