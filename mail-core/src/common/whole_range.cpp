/*
 * Words a range for argument errors, with both bounds included.
 */
#include "common/whole_range.hpp"

namespace tovra {

std::string whole_number_text(const WholeRange& range) {
  return "a whole number from " + std::to_string(range.min) + " to " + std::to_string(range.max);
}

}  // namespace tovra
