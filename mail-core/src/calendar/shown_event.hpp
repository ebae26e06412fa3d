#pragma once
// An entry's texts bounded for showing, as every text from mail or a feed is
// (sanitize/shown_text.hpp).

#include <cstddef>

#include "calendar/event.hpp"

namespace tovra {

// A description is read in a panel of its own rather than on one line, so it
// keeps more than a title does.
inline constexpr std::size_t kMaxShownDescriptionCharacters = 10000;

// Attendees an entry shows; a longer list ends with those.
inline constexpr std::size_t kMaxShownAttendees = 200;

// Bounds the title, location, description, organizer and attendees; the
// join link is found before this, from the whole texts.
void bound_event_texts(Event& event);

}  // namespace tovra
