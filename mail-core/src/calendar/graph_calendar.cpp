/*
 * Reads a calendar window from Microsoft Graph page by page. fetch_graph_events builds the first
 * address and then loops: read_page turns one answer into events and a next link, the link is
 * checked against the Graph root, and it becomes the next address. The gathered events are
 * returned only after a page without a link.
 */
#include "calendar/graph_calendar.hpp"

#include "calendar/graph_events.hpp"
#include "calendar/utc_time.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "net/http/status.hpp"
#include "net/http/system_client.hpp"

namespace tovra {
namespace {

struct GraphPage {
  std::vector<Event> events;
  std::string next_link;  // empty on the last page
};

Result<GraphPage> read_page(const http::Client& client, const std::string& url, const std::string& credential,
                            const Account& account) {
  http::Request request;
  request.url = url;
  request.bearer_token = credential;
  // parse_graph_time adds a 'Z' to times that carry none, so the answer has to be in UTC; this
  // header asks for it.
  request.headers = {{"Prefer", "outlook.timezone=\"UTC\""}};
  auto response = http::whole_reply(client.send(request), "could not reach Microsoft 365", "Microsoft 365");
  if (!response) return std::move(response).take_error();
  if (!response->success()) {
    return fail("Microsoft 365 refused the calendar request (" + http::status_text(response->status) + ")");
  }
  auto read_body = json::parse_strict(response->body);
  if (!read_body) return fail_again(read_body, "error decoding response body: " + read_body.error());
  const json::Value answer = std::move(read_body).value();
  GraphPage page;
  if (!answer.is_object()) return page;
  if (auto value = answer.find("value"); value != answer.end() && value->is_array()) {
    // An entry without a readable start comes back empty and is left out; it doesn't fail the
    // page.
    for (const auto& item : *value) {
      if (auto event = event_from_graph(item, account)) page.events.push_back(std::move(*event));
    }
  }
  if (auto next = answer.find("@odata.nextLink"); next != answer.end() && next->is_string()) {
    page.next_link = next->get<std::string>();
  }
  return page;
}

// The token may only follow a continuation link to the Graph it was sent to.
bool same_graph(const std::string& link, const std::string& root) {
  // A longer host name that merely begins with the root passes compare but has no slash at
  // link[root.size()]. The size test comes first so that this index exists. A root ending in a
  // slash would make ordinary next links fail here.
  return link.size() > root.size() && link.compare(0, root.size(), root) == 0 && link[root.size()] == '/';
}

}  // namespace

std::string graph_calendar_view_url(const std::string& root, std::int64_t from, std::int64_t to) {
  return root + "/v1.0/me/calendarView?startDateTime=" + iso_utc_time(from) + "&endDateTime=" + iso_utc_time(to) +
         "&$top=250&$orderby=start/dateTime";
}

Result<std::vector<Event>> fetch_graph_events(const Account& account, const std::string& credential,
                                              std::int64_t from, std::int64_t to, const GraphEndpoint& graph) {
  if (account.auth_kind != AuthKind::oauth || is_blank(credential)) {
    return fail("this account is not signed in to Microsoft");
  }
  auto client = http::http_client(graph.base);
  if (!client) return std::move(client).take_error();

  std::vector<Event> events;
  std::string url = graph_calendar_view_url(graph.root, from, to);
  for (int pages = 0;; ++pages) {
    // Checked before the request: pages 0 to 39 are read, 40 × 250 = 10000 events at the size
    // asked for, and a link on the fortieth page ends in this error. A calendar of exactly 40
    // pages has no link there and is returned.
    if (pages == kMaxGraphPages) {
      return fail("Microsoft 365 kept sending more pages of events (more than " + std::to_string(kMaxGraphPages) +
                  ")");
    }
    auto page = read_page(client.value(), url, credential, account);
    if (!page) return std::move(page).take_error();
    for (Event& event : page->events) events.push_back(std::move(event));
    if (page->next_link.empty()) return events;
    if (!same_graph(page->next_link, graph.root)) {
      return fail("Microsoft 365 sent a next page on another server: " + page->next_link);
    }
    url = std::move(page->next_link);
  }
}

}  // namespace tovra
