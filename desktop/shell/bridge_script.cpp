#include "bridge_script.hpp"

#include "bridge_function.hpp"
#include "common/json.hpp"
#include "common/json_text.hpp"

namespace tovra::desktop {

std::string bridge_script(std::string_view invoke_key, std::string_view window_label) {
  // bridge.js is one function expression, called here with the key and label.
  std::string script(kBridgeFunction);
  while (!script.empty() && (script.back() == '\n' || script.back() == ' ')) script.pop_back();
  script += "(" + json::compact(json::Value(std::string(invoke_key))) + ", " +
            json::compact(json::Value(std::string(window_label))) + ");\n";
  return script;
}

namespace {

// JavaScriptCore keeps a text of ASCII alone one byte a character, and makes
// two copies of it on the way in; any other character makes it widen the
// whole text through a buffer of two bytes a character, which costs about
// four bytes a character in all. Escaping costs six bytes a character
// outside ASCII: worth it for a message of Latin letters with a few accents
// and dashes, not for one in Japanese.
bool cheaper_as_ascii(const json::CompactSize& size) {
  if (size.ascii_bytes == size.bytes) return true;
  return 3 * size.ascii_bytes < size.bytes + 4 * size.characters;
}

}  // namespace

// Written around the value's text, so a long reply is never copied as a tree
// nor its text copied again, and each part of the value goes once written.
std::string reply_text(bool ok, json::Value&& value) {
  const json::CompactSize size = json::compact_size(value);
  return json::compact_between_taking(ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)", std::move(value),
                                      "}", cheaper_as_ascii(size), size);
}

std::string event_delivery_script(std::string_view event, const std::string& payload_json) {
  return "window.__TOVRA_DELIVER__ && window.__TOVRA_DELIVER__(" + json::compact(json::Value(std::string(event))) +
         ", " + json::compact(json::Value(payload_json)) + ");";
}

}  // namespace tovra::desktop
