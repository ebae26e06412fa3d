#include "bridge_script.hpp"

#include "common/json.hpp"

namespace tovra::desktop {
namespace {

// Calls carry {key, cmd, args}; the reply is {ok, value}: value resolves the
// promise, or is the error sentence it rejects with. The shell's own services
// (dialogs, opener, window) are commands in the "plugin:" namespace.
//
// Both cross as JSON text, parsed once on the other side: WebKit copies one
// string between the processes far faster than it rebuilds an object graph
// value by value (a reply of 200 messages: about 3.5 ms as text, 25 ms and
// more as a value; bench-bridge-reply).
// Events come the same way, as the payload's JSON text.
constexpr std::string_view kBridgeBody = R"JS(
  var parse = JSON.parse, stringify = JSON.stringify;
  var post = function (cmd, args) {
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovra;
    if (!handler) return Promise.reject('the program is not reachable');
    var text;
    try {
      text = stringify({ key: KEY, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(error);
    }
    return handler.postMessage(text).then(function (answer) {
      var reply = typeof answer === 'string' ? parse(answer) : null;
      if (reply && reply.ok) return reply.value;
      throw reply ? reply.value : 'no answer';
    });
  };
  var listeners = new Map();
  var nextId = 1;
  Object.defineProperty(window, '__TOVRA_DELIVER__', {
    value: function (name, payloadText) {
      var payload = parse(payloadText);
      listeners.forEach(function (entry) {
        if (entry.name !== name) return;
        try { entry.handler({ event: name, payload: payload }); } catch (error) { console.error(error); }
      });
    },
    writable: false, configurable: false, enumerable: false
  });
  var bridge = {
    core: { invoke: function (cmd, args) { return post(cmd, args); } },
    event: {
      listen: function (name, handler) {
        var id = nextId++;
        listeners.set(id, { name: String(name), handler: handler });
        return Promise.resolve(function () { listeners.delete(id); });
      }
    },
    dialog: {
      ask: function (message, options) { return post('plugin:dialog|ask', Object.assign({ message: message }, options || {})); },
      message: function (message, options) { return post('plugin:dialog|message', Object.assign({ message: message }, options || {})); },
      open: function (options) { return post('plugin:dialog|open', options || {}); },
      save: function (options) { return post('plugin:dialog|save', options || {}); }
    },
    opener: {
      openUrl: function (url) { return post('plugin:opener|open_url', { url: url }); },
      revealItemInDir: function (path) { return post('plugin:opener|reveal_item_in_dir', { path: path }); }
    },
    window: {
      label: LABEL,
      close: function () { return post('plugin:window|close', {}); }
    }
  };
  Object.defineProperty(window, '__TOVRA__', { value: Object.freeze(bridge), writable: false, configurable: false });
)JS";

}  // namespace

std::string bridge_script(std::string_view invoke_key, std::string_view window_label) {
  std::string script = "(function () {\n  'use strict';\n  var KEY = " + json::compact(json::Value(std::string(invoke_key))) +
                       ";\n  var LABEL = " + json::compact(json::Value(std::string(window_label))) + ";\n";
  script.append(kBridgeBody);
  script.append("})();\n");
  return script;
}

// Written around the value's text, so a long reply is never copied as a tree.
std::string reply_text(bool ok, const json::Value& value) {
  return std::string(ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)") + json::compact(value) + "}";
}

std::string event_delivery_script(std::string_view event, const std::string& payload_json) {
  return "window.__TOVRA_DELIVER__ && window.__TOVRA_DELIVER__(" + json::compact(json::Value(std::string(event))) +
         ", " + json::compact(json::Value(payload_json)) + ");";
}

}  // namespace tovra::desktop
