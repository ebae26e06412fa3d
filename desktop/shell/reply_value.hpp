#pragma once
// A call's answer as the value handed back to the page that made the call.

#include <jsc/jsc.h>

#include "dispatcher.hpp"

namespace tovra::desktop {

// The reply text (reply_text) as a string of the page's context, a new
// reference. An answer can hold a whole message: its value goes once the
// text is made, and the text once the page's string is.
JSCValue* reply_value(JSCContext* context, Answer answer);

}  // namespace tovra::desktop
