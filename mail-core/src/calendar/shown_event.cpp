#include "calendar/shown_event.hpp"

#include "sanitize/shown_text.hpp"

namespace tovra {

void bound_event_texts(Event& event) {
  event.title = bound_shown_text(event.title);
  event.location = bound_shown_text(event.location);
  event.description = bound_shown_text(event.description, kMaxShownDescriptionCharacters);
}

}  // namespace tovra
