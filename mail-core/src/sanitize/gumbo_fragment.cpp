#include "sanitize/gumbo_fragment.hpp"

#include <cstddef>
#include <cstdlib>

#include "common/text.hpp"

namespace tovra {

// Header in front of every block gumbo asks for: a doubly linked list of
// live blocks, sized so the block behind it keeps malloc's alignment.
struct alignas(std::max_align_t) GumboFragment::Allocation {
  Allocation* older;
  Allocation* newer;
};

void* GumboFragment::allocate(void* self, std::size_t size) {
  auto* fragment = static_cast<GumboFragment*>(self);
  void* memory = std::malloc(sizeof(Allocation) + size);
  // gumbo cannot recover from a failed allocation, and no exception may cross its C frames.
  if (memory == nullptr) std::abort();
  auto* header = static_cast<Allocation*>(memory);
  header->older = fragment->newest_;
  header->newer = nullptr;
  if (fragment->newest_ != nullptr) fragment->newest_->newer = header;
  fragment->newest_ = header;
  return header + 1;
}

void GumboFragment::deallocate(void* self, void* pointer) {
  if (pointer == nullptr) return;
  auto* fragment = static_cast<GumboFragment*>(self);
  auto* header = static_cast<Allocation*>(pointer) - 1;
  if (header->newer != nullptr) {
    header->newer->older = header->older;
  } else {
    fragment->newest_ = header->older;
  }
  if (header->older != nullptr) header->older->newer = header->newer;
  std::free(header);
}

GumboFragment::GumboFragment(std::string_view html) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &GumboFragment::allocate;
  options.deallocator = &GumboFragment::deallocate;
  options.userdata = this;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  // Recorded parse errors each copy the stack of open elements, which is
  // quadratic on deep nesting; nothing here reads them.
  options.max_errors = 0;
  output_ = gumbo_parse_with_options(&options, html.data(), html.size());
}

GumboFragment::~GumboFragment() {
  while (newest_ != nullptr) {
    Allocation* older = newest_->older;
    std::free(newest_);
    newest_ = older;
  }
}

std::string element_name(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece original = element.original_tag;
  gumbo_tag_from_original_text(&original);
  return ascii_lower(std::string_view(original.data, original.length));
}

}  // namespace tovra
