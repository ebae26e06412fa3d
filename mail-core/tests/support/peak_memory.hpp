#pragma once
// The process's resident memory as the kernel counts it, for tests that show
// an operation stays within bounds whatever a server sends.

#include <cstddef>

namespace tovra::testing {

// Makes the kernel forget the highest resident size so far, so that the next
// peak_memory() is the peak from now on.
void reset_peak_memory();
// The highest resident size since the last reset, in bytes.
std::size_t peak_memory();
// The resident size now, in bytes.
std::size_t resident_memory();

}  // namespace tovra::testing
