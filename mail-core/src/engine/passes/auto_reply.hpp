#pragma once
// Automatic replies to new mail: which messages get one, the reply itself and
// its place in the outbox.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "message/envelope.hpp"
#include "engine/passes/pass_options.hpp"
#include "engine/state/app_state.hpp"
#include "message/compose/draft.hpp"
#include "store/records.hpp"

namespace tovra {

// Put in front of every composed reply, so the other side's software knows
// not to answer it.
inline constexpr std::string_view kAutoReplyHeaderBlock =
    "Auto-Submitted: auto-replied\r\n"
    "Precedence: bulk\r\n"
    "X-Auto-Response-Suppress: All\r\n";

// Switched on, with a body, and inside its start and end (0: open).
bool auto_reply_active(const AutoReply& reply, std::int64_t now);

// Whether a message new to the cache may be answered, before the once-per-
// sender check: the sender has an address with "@", the message is not bulk,
// the sender is none of the user's accounts (ASCII case ignored), it is
// unread, and it is dated from `since` on (the time the reply began answering).
bool may_auto_reply_to(const Envelope& message, const std::vector<Account>& accounts, std::int64_t since);

// The reply to one message: to its sender, the reply's subject (or "Re: " and
// the message's), the reply's bodies, In-Reply-To and References the message.
Draft auto_reply_draft(const Account& account, const Envelope& message);

// The address an answered sender is remembered by: trimmed, ASCII lower case.
std::string answered_sender_key(std::string_view address);

// Answers the eligible messages of `kept` (new to the cache, in the order the
// synchronisation gave them) and returns how many replies were queued. Each is
// queued as an automatic outbox entry, remembered in auto_replied and logged
// as "Auto-reply queued to {address}". Failures skip the message silently.
std::uint64_t queue_auto_replies(AppState& state, const Account& account, const std::vector<Envelope>& kept,
                                 const PassOptions& options);

}  // namespace tovra
