// The outbox dialog's commands and the automatic reply's memory: what waits
// to be sent and what never will (damaged files), discarding or re-arming one
// message, and forgetting whom an account has answered automatically. None
// sends anything itself.
//
// An id becomes a file name only when it has the shape of an outbox id, so
// no id reaches outside the outbox folder.

#include "commands/command_body.hpp"
#include "common/utf8.hpp"
#include "engine/cache/auto_replied.hpp"
#include "engine/state/cache_write.hpp"
#include "store/log.hpp"
#include "store/outbox.hpp"
#include "store/outbox_json.hpp"

namespace tovra::desktop {
namespace {

constexpr std::string_view kNoLongerQueued = "that message is no longer in the outbox";

Result<json::Value> list_outbox(CommandContext& call) {
  json::Value list = json::Value::array();
  for (const Queued& entry : load_outbox(call.state->config_dir)) list.push_back(serialize_queued(entry));
  return list;
}

// Messages whose files are damaged are no entries of the list, but the
// dialog says how many will never go and the folder that holds them now.
Result<json::Value> outbox_damaged(CommandContext& call) {
  const auto& config_dir = call.state->config_dir;
  const DamagedOutboxEntries damaged = find_damaged_outbox_entries(config_dir);
  json::Value answer = json::Value::object();
  answer["count"] = damaged.in_outbox + damaged.set_aside;
  answer["folder"] = to_valid_utf8(damaged_outbox_entries_place(config_dir, damaged).string());
  return answer;
}

// An id of any other shape names no entry: there is nothing to discard. A
// message a send pass is handing over right now is not discarded under it.
Result<json::Value> cancel_queued(CommandContext& call) {
  const std::string id = call.args.text("id");
  const auto& config_dir = call.state->config_dir;
  if (check_outbox_id(id)) {
    if (auto discarded = discard_outbox_entry(config_dir, id); !discarded) return std::move(discarded).take_error();
  }
  append_log(config_dir, "Cancelled queued message " + id);
  return json::Value(nullptr);
}

// Due now, attempts and error cleared; it goes with the next send pass.
Result<json::Value> retry_queued(CommandContext& call) {
  const std::string id = call.args.text("id");
  if (!check_outbox_id(id)) return fail(std::string(kNoLongerQueued));
  auto reset = reset_queued_entry(call.state->config_dir, id);
  if (!reset) return std::move(reset).take_error();
  return serialize_queued(*reset);
}

// Every sender gets one automatic reply again. An unknown id removes nothing.
Result<json::Value> clear_auto_replies(CommandContext& call) {
  const std::string account_id = call.args.text("accountId");
  Status cleared =
      write_cache(call.state->cache, [&](CacheConnection& conn) { return clear_auto_replied(conn, account_id); });
  if (!cleared) return std::move(cleared).take_error();
  return json::Value(nullptr);
}

}  // namespace

void add_outbox_commands(CommandBodies& bodies) {
  bodies.emplace("list_outbox", list_outbox);
  bodies.emplace("outbox_damaged", outbox_damaged);
  bodies.emplace("cancel_queued", cancel_queued);
  bodies.emplace("retry_queued", retry_queued);
  bodies.emplace("clear_auto_replies", clear_auto_replies);
}

}  // namespace tovra::desktop
