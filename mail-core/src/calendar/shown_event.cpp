/*
 * Bounds an event's display texts in place and leaves its times, identifiers and join link alone.
 */
#include "calendar/shown_event.hpp"

#include "sanitize/shown_text.hpp"

namespace tovra {

void bound_event_texts(Event& event) {
  event.title = bound_shown_text(event.title);
  event.location = bound_shown_text(event.location);
  event.description = bound_shown_text(event.description, kMaxShownDescriptionCharacters);
  event.organizer = bound_shown_address(event.organizer);
  // The list is cut first, so no work goes into attendees that are dropped.
  if (event.attendees.size() > kMaxShownAttendees) event.attendees.resize(kMaxShownAttendees);
  for (std::string& attendee : event.attendees) attendee = bound_shown_address(attendee);
}

}  // namespace tovra
