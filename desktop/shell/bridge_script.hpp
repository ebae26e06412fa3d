#pragma once
// The script every app page gets before its own: it defines the one bridge
// object (window.__TOVRA__) the pages call. Each call goes to the shell's
// script-message handler carrying the launch's invoke key, which the page
// never sees; the shell delivers events through a deliver function it alone
// is meant to call.

#include <string>
#include <string_view>

#include "common/json.hpp"

namespace tovra::desktop {

// The name of the script-message handler the bridge posts to.
inline constexpr std::string_view kMessageHandler = "tovra";

// The user script for a window: the bridge object over the given key.
std::string bridge_script(std::string_view invoke_key, std::string_view window_label);

// A call's reply as the bridge reads it: the JSON text {"ok": ok, "value":
// value}, with every character outside ASCII written as a \u escape where
// that makes the page's string smaller.
std::string reply_text(bool ok, json::Value&& value);

// The script that hands an event to a page's listeners.
std::string event_delivery_script(std::string_view event, const std::string& payload_json);

}  // namespace tovra::desktop
