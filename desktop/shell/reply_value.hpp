#pragma once
// A call's answer as the value handed back to the page that made the call.

#include <jsc/jsc.h>

#include "common/json.hpp"
#include "dispatcher.hpp"
#include "long_replies.hpp"

namespace tovra::desktop {

// The call the bridge makes for one part of a long reply.
inline constexpr const char* kReplyPartCall = "plugin:reply|part";

// The reply text (reply_text) as a string of the page's context, a new
// reference. An answer can hold a whole message: its value goes once the
// text is made, and the text once the page's string is. A text longer than
// one part is kept in `long_replies` and the page gets {"parts", "reply"},
// from which its bridge asks for each part (kReplyPartCall).
JSCValue* reply_value(JSCContext* context, Answer answer, LongReplies& long_replies);

// The part asked for by {"reply", "index"} as a string of the page's
// context; nullptr when that reply or part is not kept.
JSCValue* reply_part_value(JSCContext* context, LongReplies& long_replies, const json::Value& args);

}  // namespace tovra::desktop
