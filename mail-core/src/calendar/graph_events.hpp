#pragma once
// Events read from the items of a Microsoft Graph calendar view.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "calendar/event.hpp"
#include "store/records.hpp"

namespace tovra {

// One element of the calendar view's `value` array as an event of account;
// nothing without a readable start.dateTime. A missing key, or one of another
// JSON type, counts as empty text (false for flags). The HTML body becomes the
// plain-text description.
std::optional<Event> event_from_graph(const nlohmann::ordered_json& item, const Account& account);

// A Graph dateTime read as UTC: the fraction after "." is dropped and a
// missing "Z" supplied; any other offset does not read.
std::optional<std::int64_t> parse_graph_time(std::string_view text);

// The emailAddress.address of an organizer or attendee item, when it is text.
std::optional<std::string> graph_email_address(const nlohmann::ordered_json& item);

}  // namespace tovra
