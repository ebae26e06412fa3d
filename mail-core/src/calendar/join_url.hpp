#pragma once
// Online-meeting links found in an event's free text.

#include <string>
#include <string_view>

namespace tovra {

// The first https:// word of location, then of description, that names one
// of the known meeting services; empty when there is none.
std::string find_join_url(std::string_view location, std::string_view description);

}  // namespace tovra
