#pragma once
// application/x-www-form-urlencoded bodies, as token endpoints take them.

#include <string>
#include <utility>
#include <vector>

namespace tovra::http {

// Pairs in the given order, keys and values escaped (a blank as "+"), joined by "&".
std::string form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace tovra::http
