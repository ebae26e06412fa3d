#include "commands/calendar.hpp"

#include <ctime>
#include <iostream>

#include "calendar/busy_mirror.hpp"
#include "calendar/event_json.hpp"
#include "calendar/feed.hpp"
#include "commands/caldav.hpp"
#include "engine/cache/events.hpp"
#include "oauth/access_token.hpp"
#include "store/account_store.hpp"
#include "workspace.hpp"

namespace tovra::cli {
namespace {

CalendarTokenSource oauth_tokens() {
  return {[](const std::filesystem::path& config_dir, const Account& account) {
            return ensure_access_token(config_dir, account);
          },
          [](const std::filesystem::path& config_dir, const Account& account,
             const std::vector<std::string>& scopes) { return scoped_access_token(config_dir, account, scopes); }};
}

Result<std::vector<Event>> fetch_account_events(const Account& account, const std::string& credential,
                                                const CalendarWindow& window, const CalendarPeers& peers) {
  switch (account.calendar.kind) {
    case CalendarKind::caldav:
      return fetch_caldav_events(account, credential, window.from, window.to, peers.base);
    case CalendarKind::graph:
      return fetch_graph_events(account, credential, window.from, window.to, peers.graph);
    case CalendarKind::ics:
      return fetch_ics_feed(account, peers.base);
    case CalendarKind::none:
      break;
  }
  return std::vector<Event>{};
}

// Replaces the account's stored events; a failure leaves them as they were
// and is not reported: the fetched events are still shown.
void store_account_events(AppState& state, const Account& account, const std::vector<Event>& events) {
  auto cache = state.cache.lock();
  if (!cache) return;
  std::vector<EventRow> rows;
  rows.reserve(events.size());
  for (const Event& event : events) rows.push_back({event.uid, serialize_event(event), event.starts_at, event.ends_at});
  (void)replace_account_events(**cache, account.id, rows);
}

}  // namespace

std::vector<Account> calendar_accounts(const std::vector<Account>& accounts) {
  std::vector<Account> out;
  for (const Account& account : accounts) {
    if (!account.paused && account.calendar.kind != CalendarKind::none) out.push_back(account);
  }
  return out;
}

CliResult<std::vector<Event>> stored_events(AppState& state, const CalendarWindow& window) {
  Result<std::vector<std::string>> rows = fail("");
  {
    auto cache = state.cache.lock();
    if (!cache) return classify_error(cache.error());
    rows = events_in_window(**cache, window.from, window.to);
  }
  if (!rows) return classify_error(rows.error());
  std::vector<Event> events;
  for (const std::string& text : rows.value()) {
    auto event = deserialize_event(text);
    if (event && !event->mirrored) events.push_back(std::move(event).value());
  }
  return events;
}

CalendarListing refresh_calendars(AppState& state, const std::vector<Account>& accounts,
                                  const CalendarWindow& window, const CalendarPeers& peers) {
  const CalendarTokenSource tokens =
      peers.tokens.ensure_access_token && peers.tokens.scoped_access_token ? peers.tokens : oauth_tokens();
  CalendarListing listing;
  for (const Account& account : accounts) {
    std::string credential;
    if (auto token = calendar_access_token(state.config_dir, account, tokens)) {
      credential = std::move(token).value();
    } else if (account.auth_kind == AuthKind::oauth) {
      listing.problems.push_back(account.name + ": " + token.error());
      continue;
    }
    auto events = fetch_account_events(account, credential, window, peers);
    if (!events) {
      listing.problems.push_back(account.name + ": " + events.error());
      continue;
    }
    store_account_events(state, account, events.value());
    for (Event& event : events.value()) listing.events.push_back(std::move(event));
  }
  return listing;
}

CliStatus run_calendar(const CommandContext& context, const CalendarCommand& command, const CalendarPeers& peers,
                       std::int64_t now, std::ostream& out) {
  auto workspace = open_workspace(context.config_dir);
  if (!workspace) return std::move(workspace).take_error();
  AppState& state = *workspace.value();

  const CalendarWindow window = calendar_window(now, command.days, command.back);
  const std::vector<Account> accounts = calendar_accounts(load_accounts(state.config_dir));
  const CalendarSync sync = load_config(state.config_dir).settings.calendar_sync;

  CalendarListing listing;
  if (command.refresh) {
    listing = refresh_calendars(state, calendar_accounts(load_accounts(state.config_dir)), window, peers);
  } else {
    auto events = stored_events(state, window);
    if (!events) return std::move(events).take_error();
    listing.events = std::move(events).value();
  }
  listing.events = mirror_busy_events(std::move(listing.events), accounts, sync);

  if (context.json) {
    print_calendar_json(listing, window, out);
  } else {
    print_calendar_text(listing, out);
  }
  return {};
}

CliStatus run(const CommandContext& context, const CalendarCommand& command) {
  return run_calendar(context, command, CalendarPeers{}, static_cast<std::int64_t>(std::time(nullptr)), std::cout);
}

}  // namespace tovra::cli
