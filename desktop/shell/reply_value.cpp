#include "reply_value.hpp"

#include <string>

#include "bridge_script.hpp"

namespace tovra::desktop {

// Handed over as bytes: from a C string JavaScriptCore would make one more
// copy of the whole text on the way in.
JSCValue* reply_value(JSCContext* context, Answer answer) {
  std::string text = reply_text(answer.ok, answer.value);
  answer.value = json::Value();
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

}  // namespace tovra::desktop
