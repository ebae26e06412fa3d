#include "engine/calendar/calendar_listing.hpp"

#include "calendar/busy_mirror.hpp"
#include "calendar/event_json.hpp"
#include "engine/cache/events.hpp"
#include "engine/state/cache_write.hpp"
#include "oauth/access_token.hpp"
#include "store/account_store.hpp"

namespace tovra {
namespace {

CalendarTokenSource oauth_tokens() {
  return {[](const std::filesystem::path& config_dir, const Account& account) {
            return ensure_access_token(config_dir, account);
          },
          [](const std::filesystem::path& config_dir, const Account& account,
             const std::vector<std::string>& scopes) { return scoped_access_token(config_dir, account, scopes); }};
}

// Replaces the account's stored events; a failure leaves them as they were
// and is not reported: the fetched events are still shown.
void store_account_events(AppState& state, const Account& account, const std::vector<Event>& events) {
  std::vector<EventRow> rows;
  rows.reserve(events.size());
  for (const Event& event : events) rows.push_back({event.uid, serialize_event(event), event.starts_at, event.ends_at});
  log_unkept(state.config_dir, "the calendar's events", write_cache(state.cache, [&](CacheConnection& conn) {
               return replace_account_events(conn, account.id, rows);
             }));
}

}  // namespace

Result<std::vector<Event>> stored_calendar_events(AppState& state, std::int64_t from, std::int64_t to) {
  Result<std::vector<std::string>> rows = fail("");
  {
    auto cache = state.cache.read();
    if (!cache) return std::move(cache).take_error();
    rows = events_in_window(**cache, from, to);
  }
  if (!rows) return std::move(rows).take_error();
  std::vector<Event> events;
  for (const std::string& text : rows.value()) {
    auto event = deserialize_event(text);
    if (event && !event->mirrored) events.push_back(std::move(event).value());
  }
  return events;
}

CalendarListing refresh_calendars(AppState& state, const std::vector<Account>& accounts, std::int64_t from,
                                  std::int64_t to, const CalendarPeers& peers) {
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
    auto events = fetch_account_events(account, credential, from, to, peers);
    if (!events) {
      listing.problems.push_back(account.name + ": " + events.error());
      continue;
    }
    store_account_events(state, account, events.value());
    for (Event& event : events.value()) listing.events.push_back(std::move(event));
  }
  return listing;
}

Result<CalendarListing> list_calendar_events(AppState& state, const CalendarRequest& request,
                                             const CalendarPeers& peers) {
  // Stored events list without accounts, but an accounts file that cannot be
  // read must not pass for a set-up without calendars.
  auto all_accounts = load_accounts_or_problem(state.config_dir);
  if (!all_accounts) return std::move(all_accounts).take_error();
  const std::vector<Account> accounts = calendar_accounts(all_accounts.value());
  const CalendarSync sync = load_settings(state.config_dir).calendar_sync;

  CalendarListing listing;
  bool fetch = request.refresh;
  if (!fetch) {
    auto stored = stored_calendar_events(state, request.from, request.to);
    if (!stored) return std::move(stored).take_error();
    listing.events = std::move(stored).value();
    fetch = listing.events.empty() && request.fetch_when_none_stored;
  }
  if (fetch) listing = refresh_calendars(state, accounts, request.from, request.to, peers);
  listing.events = mirror_busy_events(std::move(listing.events), accounts, sync);
  return listing;
}

}  // namespace tovra
