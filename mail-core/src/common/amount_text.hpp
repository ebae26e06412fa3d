#pragma once
// Sizes and spans of time as a person reads them in an error sentence:
// "256 MiB", "1 minute", "400 milliseconds". Whole units are used when the
// amount is a whole number of them, so a limit reads as it was set.

#include <chrono>
#include <cstddef>
#include <string>

namespace tovra {

// "256 MiB", "64 KiB", "1 byte", "1000 bytes".
std::string describe_size(std::size_t bytes);

// "10 minutes", "1 second", "1500 milliseconds".
std::string describe_duration(std::chrono::milliseconds span);

}  // namespace tovra
