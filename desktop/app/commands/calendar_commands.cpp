// The calendar view's one command: the events of a window, from the stored
// events or fetched anew from every account's calendar, with busy copies.
// The listing is the core's, the same the command line shows.

#include "calendar/event_json.hpp"
#include "commands/command_body.hpp"
#include "engine/calendar/calendar_listing.hpp"
#include "oauth/access_token.hpp"

namespace tovra::desktop {
namespace {

// The calendar's peers, with tokens from the identity platform the rest of
// the program signs in with unless the options name their own.
CalendarPeers calendar_peers(const EngineOptions& options) {
  CalendarPeers peers = options.calendar;
  if (peers.tokens.ensure_access_token && peers.tokens.scoped_access_token) return peers;
  const OAuthPlatform platform = options.passes.platform;
  peers.tokens.ensure_access_token = [platform](const std::filesystem::path& config_dir, const Account& account) {
    return ensure_access_token(config_dir, account, platform);
  };
  peers.tokens.scoped_access_token = [platform](const std::filesystem::path& config_dir, const Account& account,
                                                const std::vector<std::string>& scopes) {
    return scoped_access_token(config_dir, account, scopes, platform);
  };
  return peers;
}

// An empty window in the table is fetched: the view asks for a refresh only
// when the user does.
Result<json::Value> list_events(CommandContext& call) {
  const CalendarRequest request{.from = call.args.integer("from"),
                                .to = call.args.integer("to"),
                                .refresh = call.args.optional_boolean("refresh").value_or(false),
                                .fetch_when_none_stored = true};
  auto listing = list_calendar_events(*call.state, request, calendar_peers(call.app.options));
  if (!listing) return std::move(listing).take_error();

  json::Value events = json::Value::array();
  for (const Event& event : listing->events) events.push_back(serialize_event_value(event));
  json::Value problems = json::Value::array();
  for (const std::string& problem : listing->problems) problems.push_back(problem);
  json::Value answer = json::Value::object();
  answer["events"] = std::move(events);
  answer["problems"] = std::move(problems);
  return answer;
}

}  // namespace

void add_calendar_commands(CommandBodies& bodies) { bodies.emplace("list_events", list_events); }

}  // namespace tovra::desktop
