/*
 * Turns the start or end of a pass into a JSON event and broadcasts it, leaving out the keys of
 * optional parts that are not set.
 */
#include "engine/passes/activity.hpp"

#include "store/outbox.hpp"

namespace tovra {

json::Value activity_json(const ActivityEvent& event) {
  json::Value value = json::Value::object();
  value["kind"] = event.kind;
  value["running"] = event.running;
  if (event.summary) value["summary"] = *event.summary;
  value["outbox"] = event.outbox;
  // Set but empty still writes the key: a receive pass without failures sends an empty object,
  // whereas a send event has no such key.
  if (event.account_problems) {
    json::Value problems = json::Value::object();
    for (const auto& [id, sentence] : *event.account_problems) problems[id] = sentence;
    value["account_problems"] = std::move(problems);
  }
  if (event.accounts_reached) {
    json::Value reached = json::Value::array();
    for (const std::string& id : *event.accounts_reached) reached.push_back(id);
    value["accounts_reached"] = std::move(reached);
  }
  return value;
}

void emit_activity(EventSink& app, const ActivityEvent& event) {
  (void)app.emit(kActivityEvent, activity_json(event));
}

std::uint64_t outbox_count(const std::filesystem::path& config_dir) { return load_outbox(config_dir).size(); }

}  // namespace tovra
