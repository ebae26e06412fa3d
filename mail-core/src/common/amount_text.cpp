/*
 * Words an amount in the largest unit that divides it exactly, trying units from large to small.
 */
#include "common/amount_text.hpp"

namespace tovra {
namespace {

std::string counted(long long count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

}  // namespace

std::string describe_size(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = kKiB * 1024;
  constexpr std::size_t kGiB = kMiB * 1024;
  // The size test keeps zero, which every unit divides, from reading "0 GiB"; it becomes "0
  // bytes". 1536 is no whole number of KiB and stays "1536 bytes".
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return counted(static_cast<long long>(bytes), "byte");
}

std::string describe_duration(std::chrono::milliseconds span) {
  const long long ms = span.count();
  // 90'000 ms is no whole number of minutes, so it reads "90 seconds".
  if (ms >= 3'600'000 && ms % 3'600'000 == 0) return counted(ms / 3'600'000, "hour");
  if (ms >= 60'000 && ms % 60'000 == 0) return counted(ms / 60'000, "minute");
  if (ms >= 1'000 && ms % 1'000 == 0) return counted(ms / 1'000, "second");
  return counted(ms, "millisecond");
}

}  // namespace tovra
