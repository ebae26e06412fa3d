#pragma once
// Rows gathered from several accounts, shown newest first.

#include <cstdint>
#include <vector>

#include "message/envelope.hpp"

namespace tovra::cli {

// Newest first by date, rows of equal date in the order they were gathered;
// at most limit rows.
void newest_first(std::vector<Envelope>& rows, std::uint32_t limit);

}  // namespace tovra::cli
