#pragma once
// The whole numbers an argument can take when its type allows more than a
// mail server or an archive does (a message UID is never 0), so both
// programs refuse the same values before any work and say so alike.

#include <cstdint>
#include <limits>
#include <string>

namespace tovra {

struct WholeRange {
  std::int64_t min = 0;
  std::int64_t max = 0;

  constexpr bool contains(std::int64_t value) const { return value >= min && value <= max; }
};

// Every value of an integer type.
template <class Int>
constexpr WholeRange whole_range_of() {
  return {static_cast<std::int64_t>(std::numeric_limits<Int>::min()),
          static_cast<std::int64_t>(std::numeric_limits<Int>::max())};
}

// "a whole number from 1 to 4294967295": what an argument error says was
// expected.
std::string whole_number_text(const WholeRange& range);

}  // namespace tovra
