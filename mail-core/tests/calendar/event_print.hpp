#pragma once
// Shows an Event as its JSON text in test failures.

#include <ostream>

#include "calendar/event_json.hpp"

namespace tovra {

inline void PrintTo(const Event& event, std::ostream* out) { *out << serialize_event(event); }

}  // namespace tovra
