#pragma once
// The calendar view of a Microsoft 365 or Outlook.com account, read from
// Microsoft Graph.

#include <cstdint>
#include <string>
#include <vector>

#include "calendar/event.hpp"
#include "common/result.hpp"
#include "net/http/client.hpp"
#include "store/records.hpp"

namespace tovra {

// Where Graph is. Production code uses the defaults; tests name a local
// server and the CA it trusts. Never read from the environment or the
// settings: the bearer token goes wherever this points.
struct GraphEndpoint {
  std::string root = "https://graph.microsoft.com";  // origin, without a final slash
  http::ClientBuilder base;                         // trust added by tests
};

// A whole calendar must arrive in one run; this many pages of 250 events is
// more than any calendar window holds, and stops a server that keeps
// sending continuation links.
inline constexpr int kMaxGraphPages = 40;

// The first page's address: the calendar view of [from, to], 250 events a
// page, by start time.
std::string graph_calendar_view_url(const std::string& root, std::int64_t from, std::int64_t to);

// Every event of the calendar view, following the answer's continuation
// links (only to the same Graph root) until the last page. Any page that
// fails fails the whole fetch, so a partial calendar is never taken for the
// whole one.
Result<std::vector<Event>> fetch_graph_events(const Account& account, const std::string& credential,
                                              std::int64_t from, std::int64_t to, const GraphEndpoint& graph);

}  // namespace tovra
