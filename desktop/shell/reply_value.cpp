#include "reply_value.hpp"

#include <string>

#include "bridge_script.hpp"
#include "common/json_text.hpp"

namespace tovra::desktop {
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

JSCValue* reply_value(JSCContext* context, Answer answer) {
  std::string text = reply_text(answer.ok, answer.value, cheaper_as_ascii(json::compact_size(answer.value)));
  answer.value = json::Value();
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

}  // namespace tovra::desktop
