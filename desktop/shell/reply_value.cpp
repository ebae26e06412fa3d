/*
 * Turns a finished answer into JavaScript strings by one of two routes, chosen by the length of
 * its text. Short text goes straight to the callback; longer text moves into the store, and the
 * callback gets a small JSON head naming it. The pieces are then looked up by page, reply and
 * index.
 */
#include "reply_value.hpp"

#include <string>

#include "bridge_script.hpp"

namespace tovra::desktop {
namespace {

// Handed over as bytes: from a C string JavaScriptCore would make one more
// copy of the whole text on the way in.
JSCValue* string_value(JSCContext* context, const std::string& text) {
  // The bytes borrow the storage of text, so text must stay alive until the value has been made.
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

}  // namespace

std::size_t hand_reply(JSCContext* context, Answer answer, LongReplies& long_replies, std::uint64_t page,
                       HandValue hand) {
  std::string text = reply_text(answer.ok, std::move(answer.value));
  // Measured before the move below gives text away, since the long route returns the length too.
  const std::size_t bytes = text.size();
  if (bytes <= LongReplies::kPartBytes) {
    hand(string_value(context, text));
    return bytes;
  }
  long_replies.keep(page, std::move(text), [context, hand = std::move(hand)](std::optional<LongReplies::Kept> kept) {
    if (!kept) return hand(nullptr);
    const std::string head =
        R"({"parts":)" + std::to_string(kept->parts) + R"(,"reply":)" + std::to_string(kept->reply) + "}";
    hand(string_value(context, head));
  });
  return bytes;
}

JSCValue* reply_part_value(JSCContext* context, LongReplies& long_replies, std::uint64_t page,
                           const json::Value& args) {
  // A missing, negative or fractional number fails here, so the conversions below only see
  // unsigned ones.
  const auto whole = [&args](const char* key) {
    return args.is_object() && args.contains(key) && args[key].is_number_unsigned();
  };
  if (!whole("reply") || !whole("index")) return nullptr;
  std::optional<std::string> part =
      long_replies.take_part(page, args["reply"].get<std::uint64_t>(), args["index"].get<std::size_t>());
  return part ? string_value(context, *part) : nullptr;
}

}  // namespace tovra::desktop
