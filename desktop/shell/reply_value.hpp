#pragma once
// A call's answer as the value handed back to the page that made the call.

#include <jsc/jsc.h>

#include <cstdint>
#include <functional>

#include "common/json.hpp"
#include "dispatcher.hpp"
#include "long_replies.hpp"

namespace tovra::desktop {

// The call the bridge makes for one part of a long reply.
inline constexpr const char* kReplyPartCall = "plugin:reply|part";

// Gets a value of the page's context (a new reference), or nullptr when the
// page went before its long reply could be kept.
using HandValue = std::function<void(JSCValue*)>;

// Hands `hand` the reply text (reply_text) as a string of the page's context.
// An answer can hold a whole message: its value goes once the text is made,
// and the text once the page's string is. A text longer than one part is
// kept in `long_replies` for `page`, and the page gets {"parts", "reply"}
// once it is kept (at once, or later when its bound admits it), from which
// its bridge asks for each part (kReplyPartCall). `context` must outlive the
// call of `hand`. Returns the length of the reply's text.
std::size_t hand_reply(JSCContext* context, Answer answer, LongReplies& long_replies, std::uint64_t page,
                       HandValue hand);

// The part asked for by {"reply", "index"} as a string of the page's
// context; nullptr when that reply or part is not kept for `page`.
JSCValue* reply_part_value(JSCContext* context, LongReplies& long_replies, std::uint64_t page, const json::Value& args);

}  // namespace tovra::desktop
